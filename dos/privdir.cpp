#include "dos/privdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

std::string tryin(const char* base, std::string_view stem)
{
    if (!base || base[0] != '/')
        return {};
    std::string tmpl = base;
    while (tmpl.size() > 1 && tmpl.back() == '/')
        tmpl.pop_back();
    if (tmpl != "/")
        tmpl += '/';
    tmpl += stem;
    tmpl += ".XXXXXX";
    if (tmpl.size() >= PATH_MAX)
        return {};
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return {};
    // mkdtemp's 0700 passes through the umask, which may take the owner's
    // own search bit.
    if (chmod(buf.data(), 0700) != 0) {
        rmdir(buf.data());
        return {};
    }
    return buf.data();
}

}  // namespace

std::string mkprivdir(std::string_view stem)
{
    std::string d = tryin(std::getenv("TMPDIR"), stem);
    return d.empty() ? tryin("/tmp", stem) : d;
}
