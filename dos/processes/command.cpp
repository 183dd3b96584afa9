#include "dos/processes/command.h"

#include "dos/files/drives.h"

int runcmd(std::string_view line)
{
    std::size_t b = line.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return -1;
    std::size_t e = line.find_last_not_of(" \t");
    std::string_view cmd = line.substr(b, e - b + 1);
    // A drive change; setdisk refuses what is no drive letter.
    if (cmd.size() == 2 && cmd[1] == ':')
        return setdisk(cmd[0]);
    return -1;
}
