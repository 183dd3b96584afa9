/*
 * Maps DOS file names, which ignore case, onto host directories that may not. hostpath splits a
 * name at either slash and has findentry look up each component in the path built so far, so each
 * lookup depends on the spelling found before it. Only ASCII letters are folded.
 */
#include "dos/dosname.h"

#include <dirent.h>

char dosupc(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string dosupper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = dosupc(c);
    return r;
}

bool dosequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (dosupc(a[i]) != dosupc(b[i]))
            return false;
    return true;
}

std::string findentry(const std::string& dir, std::string_view name)
{
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return {};
    std::string best;
    while (dirent* e = readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..")
            continue;
        if (n == name) {
            best = n;
            break;
        }
        // readdir promises no order, so the lowest name in byte order wins: README over Readme.
        if (dosequal(n, name) && (best.empty() || n < best))
            best = n;
    }
    closedir(d);
    return best;
}

std::string hostpath(std::string_view dosname, const std::string& base)
{
    std::string path = base.empty() ? std::string(".") : base;
    std::size_t i = 0;
    while (i <= dosname.size()) {
        std::size_t j = dosname.find_first_of("\\/", i);
        if (j == std::string_view::npos)
            j = dosname.size();
        std::string_view comp = dosname.substr(i, j - i);
        i = j + 1;
        // Leading and doubled slashes vanish, so \A\\B still lands under base.
        if (comp.empty())
            continue;
        std::string found = (comp == "." || comp == "..") ? std::string(comp) : findentry(path, comp);
        if (path.back() != '/')
            path += '/';
        // An unmatched component keeps its given spelling, so a new file still gets a path.
        path += found.empty() ? std::string(comp) : found;
    }
    return path;
}
