/*
 * Folds ASCII case, splits DOS paths into components and looks names up by reading a directory
 * through. Both dosequal and findmatches rest on dosupc, and findentry keeps just the first pick
 * of findmatches.
 */
#include "dos/files/dosname.h"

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

bool nextcomp(std::string_view path, std::size_t* pos, std::string_view* comp)
{
    // After the last component *pos is size + 1, which ends the loop: for "A" it goes from 0 to 2,
    // past the size of 1.
    while (*pos <= path.size()) {
        std::size_t end = path.find_first_of("\\/", *pos);
        if (end == std::string_view::npos)
            end = path.size();
        *comp = path.substr(*pos, end - *pos);
        *pos = end + 1;
        if (!comp->empty())
            return true;
    }
    return false;
}

dosmatches findmatches(const std::string& dir, std::string_view name)
{
    dosmatches m;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return m;
    bool exact = false;
    while (dirent* e = readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == ".." || !dosequal(n, name))
            continue;
        // The one picked so far joins the others when a better one comes.
        bool better = m.first.empty() || (!exact && (n == name || n < m.first));
        std::string_view other = better ? std::string_view(m.first) : n;
        // other may be a view of m.first, so it is copied here, before m.first is overwritten
        // below. It is empty at the first match; beyond eight, others are dropped while the choice
        // of first goes on.
        if (!other.empty() && m.nothers < m.others.size())
            m.others[m.nothers++] = other;
        if (better) {
            m.first = n;
            exact = n == name;
        }
    }
    closedir(d);
    return m;
}

std::string findentry(const std::string& dir, std::string_view name) { return findmatches(dir, name).first; }
