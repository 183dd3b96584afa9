#include "combiner/settings.h"

#include <array>
#include <charconv>

#include "dos/drives.h"
#include "dos/newfile.h"
#include "dos/textfile.h"

void readinfo(textbuf<31>& dfds, int16_t& skippge)
{
    dfds.set("");
    skippge = 0;
    tfile* f = topenaside("voxtal.def");
    if (!f)
        return;
    // The collection is never emptied: what follows the closing quote
    // lands behind the path, so its last character is the page's last digit.
    textbuf<31> coll;
    bool inquotes = false;
    bool overlong = false;
    for (int c = tgetc(f); c >= 0; c = tgetc(f)) {
        if (coll.len == 29) {
            overlong = true;
            break;
        }
        if (c == h) {
            if (inquotes)
                dfds = coll;
            inquotes = !inquotes;
            continue;
        }
        coll.add(static_cast<char>(c));
    }
    tclose(f);
    if (!overlong && coll.len > 0)
        skippge = static_cast<int16_t>(coll.s[coll.len - 1] - '0');
}

bool writeinfo(std::string_view path, int page)
{
    // Rewritten in place, unlike the outputs of a combine: a voxtal.def the
    // user linked to one shared with the main program stays linked. A link
    // of another user's is replaced, and one into an input is refused
    // (trewrite). The old record stays until the new one is written whole.
    textbuf<48> rec;
    rec.add(h);
    rec.add(path);
    rec.add(h);
    rec.add(g);
    rec.add('0');
    rec.add(g);
    std::array<char, 8> num{};
    auto r = std::to_chars(num.data(), num.data() + num.size(), page);
    rec.add(std::string_view(num.data(), static_cast<std::size_t>(r.ptr - num.data())));
    return trewrite("voxtal.def", rec.view()) && syncplaced(hostpath("voxtal.def"));
}
