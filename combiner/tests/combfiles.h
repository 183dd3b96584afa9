// Files in the formats the combiner reads, for its tests: profiles and data
// files.
#pragma once

#include <string>
#include <vector>

// A profile: first line "q,demog,title", then per question its line ending
// in a comma and the choice count, three lines and the choices.
inline std::string profile(int q, int demog, const std::vector<int>& counts)
{
    std::string s = std::to_string(q) + "," + std::to_string(demog) + ",Test survey\r\n";
    for (std::size_t j = 0; j < counts.size(); ++j) {
        s += "Question " + std::to_string(j + 1) + " text," + std::to_string(counts[j]) + "\r\n";
        s += "help one\r\nhelp two\r\nhelp three\r\n";
        for (int k = 0; k < counts[j]; ++k)
            s += "choice " + std::to_string(k + 1) + "\r\n";
    }
    return s;
}

// A data file: the five header fields, then body lines a+i,b+i.
inline std::string data(const std::string& hdr, int lines, int a, int b)
{
    std::string s = hdr + "\r\n";
    for (int i = 0; i < lines; ++i)
        s += std::to_string(a + i) + "," + std::to_string(b + i) + "\r\n";
    return s;
}
