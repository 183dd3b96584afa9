#include "dos/decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int up = 0x48, down = 0x50, left = 0x4B, right = 0x4D, home = 0x47, endk = 0x4F, ins = 0x52,
              del = 0x53, pgup = 0x49, pgdn = 0x51, f1 = 0x3B, f11 = 0x85, f12 = 0x86;

struct deccase {
    std::string bytes;
    std::vector<int> keys;  // after the ESC delay has run out at the end
};

// Scan codes of modified keys, as the PC keyboard BIOS gives them.
constexpr int ctrlup = 0x8D, ctrldown = 0x91, ctrlright = 0x74, ctrlleft = 0x73, ctrlhome = 0x77,
              ctrlend = 0x75, ctrlins = 0x92, ctrldel = 0x93, ctrlpgup = 0x84, ctrlpgdn = 0x76;
constexpr int altup = 0x98, altdown = 0xA0, altright = 0x9D, altleft = 0x9B, althome = 0x97, altend = 0x9F,
              altins = 0xA2, altdel = 0xA3, altpgup = 0x99, altpgdn = 0xA1;
constexpr int shiftf1 = 0x54, ctrlf1 = 0x5E, altf1 = 0x68, shiftf11 = 0x87, shiftf12 = 0x88, ctrlf11 = 0x89,
              ctrlf12 = 0x8A, altf11 = 0x8B, altf12 = 0x8C, shifttab = 0x0F, ctrltab = 0x94, alttab = 0xA5;

// Every key code ready without waiting.
void pullall(decoder& d, std::vector<int>& got)
{
    for (int k; (k = decpull(d)) >= 0;)
        got.push_back(k);
}

// The bytes in two reads split at every point, no time-out between them,
// and the ESC delay running out at the end.
void checksplits(const std::vector<deccase>& cases, bool ctrlj = false)
{
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            decoder d;
            d.ctrlj = ctrlj;
            std::vector<int> got;
            decpush(d, c.bytes.substr(0, cut));
            pullall(d, got);
            decpush(d, c.bytes.substr(cut));
            pullall(d, got);
            for (int k; (k = decpull(d, true)) >= 0;)
                got.push_back(k);
            EXPECT_EQ(got, c.keys) << "bytes " << testing::PrintToString(c.bytes) << " split at " << cut;
            EXPECT_EQ(decpull(d, true), decempty);
        }
    }
}

std::vector<int> ext(int scan) { return {0, scan}; }

TEST(Decoder, PlainKeys)
{
    checksplits({
        {"a", {'a'}},
        {"Az~ ", {'A', 'z', '~', ' '}},
        {"\r", {13}},
        {"\n", {13}},
        {"\x7f", {8}},
        {"\b", {8}},
        {"\t", {9}},
        {"\x01\x1a", {1, 26}},
        {std::string(1, '\0'), {0, 3}},
    });
}

TEST(Decoder, CursorKeys)
{
    checksplits({
        {"\x1b[A", ext(up)},
        {"\x1b[B", ext(down)},
        {"\x1b[C", ext(right)},
        {"\x1b[D", ext(left)},
        {"\x1bOA", ext(up)},
        {"\x1bOD", ext(left)},
        {"\x1b[1;1A", ext(up)},
        {"\x1b[Aa\x1b[B", {0, up, 'a', 0, down}},
    });
}

TEST(Decoder, EditingKeys)
{
    checksplits({
        {"\x1b[H", ext(home)},
        {"\x1bOH", ext(home)},
        {"\x1b[1~", ext(home)},
        {"\x1b[7~", ext(home)},
        {"\x1b[F", ext(endk)},
        {"\x1bOF", ext(endk)},
        {"\x1b[4~", ext(endk)},
        {"\x1b[8~", ext(endk)},
        {"\x1b[2~", ext(ins)},
        {"\x1b[3~", ext(del)},
        {"\x1b[5~", ext(pgup)},
        {"\x1b[6~", ext(pgdn)},
    });
}

TEST(Decoder, FunctionKeys)
{
    checksplits({
        {"\x1bOP", ext(f1)},
        {"\x1bOQ", ext(f1 + 1)},
        {"\x1bOR", ext(f1 + 2)},
        {"\x1bOS", ext(f1 + 3)},
        {"\x1b[11~", ext(f1)},
        {"\x1b[12~", ext(f1 + 1)},
        {"\x1b[13~", ext(f1 + 2)},
        {"\x1b[14~", ext(f1 + 3)},
        {"\x1b[15~", ext(f1 + 4)},
        {"\x1b[17~", ext(f1 + 5)},
        {"\x1b[18~", ext(f1 + 6)},
        {"\x1b[19~", ext(f1 + 7)},
        {"\x1b[20~", ext(f1 + 8)},
        {"\x1b[21~", ext(0x44)},
        {"\x1b[23~", ext(f11)},
        {"\x1b[24~", ext(f12)},
        {"\x1b[[A", ext(f1)},
        {"\x1b[[B", ext(f1 + 1)},
        {"\x1b[[E", ext(f1 + 4)},
    });
}

// Shift, Ctrl and Alt with the cursor, editing and function keys, as
// xterm and tmux (a modifier parameter), rxvt (letters and end bytes of
// its own, ESC before a sequence for Alt) and the Linux console send them.
TEST(Decoder, ModifiedKeysGiveTheCodesOfTheBios)
{
    checksplits({
        // xterm, tmux: CSI 1 ; m letter and CSI n ; m ~, m = 1 + Shift 1, Alt 2, Ctrl 4.
        {"\x1b[1;5A", ext(ctrlup)},
        {"\x1b[1;5B", ext(ctrldown)},
        {"\x1b[1;5C", ext(ctrlright)},
        {"\x1b[1;5D", ext(ctrlleft)},
        {"\x1b[1;5H", ext(ctrlhome)},
        {"\x1b[1;5F", ext(ctrlend)},
        {"\x1b[2;5~", ext(ctrlins)},
        {"\x1b[3;5~", ext(ctrldel)},
        {"\x1b[5;5~", ext(ctrlpgup)},
        {"\x1b[6;5~", ext(ctrlpgdn)},
        {"\x1b[1;3A", ext(altup)},
        {"\x1b[1;3B", ext(altdown)},
        {"\x1b[1;3C", ext(altright)},
        {"\x1b[1;3D", ext(altleft)},
        {"\x1b[1;3H", ext(althome)},
        {"\x1b[1;3F", ext(altend)},
        {"\x1b[2;3~", ext(altins)},
        {"\x1b[3;3~", ext(altdel)},
        {"\x1b[5;3~", ext(altpgup)},
        {"\x1b[6;3~", ext(altpgdn)},
        {"\x1b[1;2A", ext(up)},  // Shift with these keys: the plain key's code
        {"\x1b[1;2D", ext(left)},
        {"\x1b[1;2H", ext(home)},
        {"\x1b[2;2~", ext(ins)},
        {"\x1b[3;2~", ext(del)},
        {"\x1b[6;2~", ext(pgdn)},
        {"\x1b[1;2P", ext(shiftf1)},
        {"\x1b[1;5P", ext(ctrlf1)},
        {"\x1b[1;3P", ext(altf1)},
        {"\x1b[1;2S", ext(shiftf1 + 3)},
        {"\x1b[15;2~", ext(shiftf1 + 4)},
        {"\x1b[17;5~", ext(ctrlf1 + 5)},
        {"\x1b[21;2~", ext(shiftf1 + 9)},
        {"\x1b[21;5~", ext(ctrlf1 + 9)},
        {"\x1b[21;3~", ext(altf1 + 9)},
        {"\x1b[23;2~", ext(shiftf11)},
        {"\x1b[24;2~", ext(shiftf12)},
        {"\x1b[23;5~", ext(ctrlf11)},
        {"\x1b[24;5~", ext(ctrlf12)},
        {"\x1b[23;3~", ext(altf11)},
        {"\x1b[24;3~", ext(altf12)},
        {"\x1bO2Q", ext(shiftf1 + 1)},  // older xterm: SS3 m letter
        {"\x1bO5P", ext(ctrlf1)},
        {"\x1b[Z", ext(shifttab)},
        {"\x1b[1;5Z", ext(ctrltab)},
        // Several at once: Alt before Ctrl before Shift, Meta (m 9) as Alt.
        {"\x1b[1;6D", ext(ctrlleft)},
        {"\x1b[1;4D", ext(altleft)},
        {"\x1b[1;7D", ext(altleft)},
        {"\x1b[1;8D", ext(altleft)},
        {"\x1b[1;9D", ext(altleft)},
        {"\x1b[3;6~", ext(ctrldel)},
        {"\x1b[1;6P", ext(ctrlf1)},
        {"\x1b[1;1P", ext(f1)},
        // rxvt: Shift+arrows CSI a-d, Ctrl+arrows SS3 a-d, and the editing and
        // function keys ending in $ (Shift), ^ (Ctrl) or @ (Ctrl+Shift).
        {"\x1b[a", ext(up)},
        {"\x1b[d", ext(left)},
        {"\x1bOa", ext(ctrlup)},
        {"\x1bOb", ext(ctrldown)},
        {"\x1bOc", ext(ctrlright)},
        {"\x1bOd", ext(ctrlleft)},
        {"\x1b[7^", ext(ctrlhome)},
        {"\x1b[8^", ext(ctrlend)},
        {"\x1b[2^", ext(ctrlins)},
        {"\x1b[3^", ext(ctrldel)},
        {"\x1b[5^", ext(ctrlpgup)},
        {"\x1b[6^", ext(ctrlpgdn)},
        {"\x1b[3@", ext(ctrldel)},
        {"\x1b[3$", ext(del)},
        {"\x1b[7$", ext(home)},
        {"\x1b[11^", ext(ctrlf1)},
        {"\x1b[24^", ext(ctrlf12)},
        {"\x1b[23$", ext(shiftf11)},
        {"\x1b[24$", ext(shiftf12)},
        // rxvt and the Linux console: Shift+F3 to Shift+F10 as F13 to F20.
        {"\x1b[25~", ext(shiftf1 + 2)},
        {"\x1b[26~", ext(shiftf1 + 3)},
        {"\x1b[28~", ext(shiftf1 + 4)},
        {"\x1b[29~", ext(shiftf1 + 5)},
        {"\x1b[31~", ext(shiftf1 + 6)},
        {"\x1b[34~", ext(shiftf1 + 9)},
        {"\x1b[25^", ext(ctrlf1 + 2)},
        // Alt as an ESC before the key's sequence (rxvt, screen, older tmux).
        {"\x1b\x1b[A", ext(altup)},
        {"\x1b\x1b[D", ext(altleft)},
        {"\x1b\x1b[3~", ext(altdel)},
        {"\x1b\x1b[3^", ext(altdel)},
        {"\x1b\x1bOd", ext(altleft)},
        {"\x1b\x1bOP", ext(altf1)},
        {"\x1b\x1b[1;5C", ext(altright)},
        {"\x1b\x1b[[B", ext(altf1 + 1)},
        {"\x1b\x1b[Z", ext(alttab)},
        {"\x1b[1;5Da\x1b[1;3C", {0, ctrlleft, 'a', 0, altright}},
        // No DOS key: modifier bits xterm never sends, keypad 5, SS3 Z.
        {"\x1b[1;17A", {}},
        {"\x1b[3;129~", {}},
        {"\x1b[1;5E", {}},
        {"\x1bOZ", {}},
        {"\x1b[1;17Ax", {'x'}},
    });
}

// Alt with a character key: ESC and the character. The code is the key's
// scan code on the PC keyboard, whether Shift or Ctrl was held too.
TEST(Decoder, AltWithAKey)
{
    checksplits({
        {"\x1bq", ext(0x10)},
        {"\x1bp", ext(0x19)},
        {"\x1b" "a", ext(0x1E)},
        {"\x1bl", ext(0x26)},
        {"\x1bz", ext(0x2C)},
        {"\x1bx", ext(0x2D)},
        {"\x1bm", ext(0x32)},
        {"\x1by", ext(0x15)},
        {"\x1bX", ext(0x2D)},
        {"\x1b\x18", ext(0x2D)},  // Ctrl+Alt+X
        {"\x1b" "1", ext(0x78)},
        {"\x1b" "9", ext(0x80)},
        {"\x1b" "0", ext(0x81)},
        {"\x1b-", ext(0x82)},
        {"\x1b=", ext(0x83)},
        {"\x1b!", ext(0x78)},
        {"\x1b)", ext(0x81)},
        {"\x1b_", ext(0x82)},
        {"\x1b+", ext(0x83)},
        {"\x1b]", ext(0x1B)},
        {"\x1b;", ext(0x27)},
        {"\x1b'", ext(0x28)},
        {"\x1b`", ext(0x29)},
        {"\x1b\\", ext(0x2B)},
        {"\x1b,", ext(0x33)},
        {"\x1b.", ext(0x34)},
        {"\x1b/", ext(0x35)},
        {"\x1b?", ext(0x35)},
        {"\x1b[", ext(0x1A)},  // only once the ESC delay has run out
        {"\x1bO", ext(0x18)},
        {"\x1b\r", ext(0x1C)},
        {"\x1b\x7f", ext(0x0E)},
        {"\x1b\b", ext(0x0E)},
        {"\x1b\t", ext(alttab)},
        {"\x1b ", {' '}},  // the BIOS gives Alt+Space as a blank
        {"\x1bxa", {0, 0x2D, 'a'}},
        {"\x1b\x1bx", {27, 0, 0x2D}},
        {"\x1b\x1b\x1b[A", {27, 0, altup}},
        // No DOS key: a character beyond ASCII.
        {"\x1b\xc3\xa9", {}},
        {"\x1b\xc3\xa9z", {'z'}},
        {"\x1b\x80z", {'z'}},
    });
}

// LF is what Ctrl+J sends on a terminal, where Enter sends CR: it gives 10,
// DOS's Ctrl+Enter. In keys piped from a file it ends a line: Enter.
TEST(Decoder, LineFeedIsCtrlJOnATerminalAndEnterWhenPiped)
{
    checksplits({{"\n", {10}}, {"\r", {13}}, {"a\nb", {'a', 10, 'b'}}, {"\x1b\n", ext(0x24)}}, true);
    checksplits({{"\n", {13}}, {"\r", {13}}, {"a\nb", {'a', 13, 'b'}}, {"\x1b\n", ext(0x1C)}}, false);
    EXPECT_EQ(deckeys("a\n\x1b[1;5D"), (std::vector<int>{'a', 10, 0, ctrlleft}));
    EXPECT_EQ(deckeys("a\n\x1b[1;5D", false), (std::vector<int>{'a', 13, 0, ctrlleft}));
}

TEST(Decoder, EscapeKey)
{
    checksplits({
        {"\x1b", {27}},
        {"\x1b\x1b", {27, 27}},
        {"\x1b\x1b\x1b", {27, 27, 27}},
        {"a\x1b", {'a', 27}},
    });
}

TEST(Decoder, UnknownAndBrokenSequencesAreSwallowedWhole)
{
    checksplits({
        {"\x1b[200~hi\x1b[201~", {'h', 'i'}},  // bracketed paste: the text stays
        {"\x1b[?1;2c", {}},
        {"\x1b[<0;10;20M", {}},
        {"\x1b[99~", {}},
        {"\x1b[~", {}},
        {"\x1b[30~", {}},
        {"\x1b[[Z", {}},
        {"\x1bOx", {}},
        {"\x1b[" + std::string(200, '1') + "A", {}},
        {"\x1b[" + std::string(100, ';') + "Ab", {'b'}},
        {"\x1b[12\r", {13}},
        {"\x1bO\x1b[A", {0, up}},
        {"\x1b[1;5", {}},
        {"\x1b[[", {}},
        {"\x1b[1;2;3A", {}},
        {"\x1b[1:5A", {}},
        {"\x1b[99$", {}},
        {"\x1b[?1;2$y", {}},
        {"\x1b[1;2$y", {}},
    });
}

TEST(Decoder, Utf8ToCodePage437)
{
    checksplits({
        {"\xc3\xa9", {130}},          // é
        {"\xc3\xbc", {129}},          // ü
        {"\xc3\x9f", {225}},          // ß
        {"\xc2\xa3", {156}},          // £
        {"\xe2\x94\x80", {196}},      // ─
        {"\xe2\x82\xac", {}},         // € has no code
        {"\xf0\x9f\x98\x80x", {'x'}},  // an emoji: nothing
        {"\xc3" "a", {'a'}},          // broken: the letter survives
        {"\x80\xbf", {}},
        {"\xff\xfe", {}},
        {"\xc0\xa9", {}},  // overlong
        {"\xc3", {}},
    });
}

struct timedcase {
    std::vector<std::string> reads;  // "" stands for the ESC delay running out
    std::vector<int> keys;
};

TEST(Decoder, EscDelayRunningOutSettlesWhatIsPending)
{
    const std::vector<timedcase> cases = {
        {{"\x1b", "", "[A"}, {27, '[', 'A'}},
        {{"\x1b", "", "\x1b", ""}, {27, 27}},
        {{"\x1b[", "", "A"}, {0, 0x1A, 'A'}},
        {{"\x1b\x1b", "", "[A"}, {27, 27, '[', 'A'}},
        {{"\x1b\x1b[", "", "A"}, {27, 0, 0x1A, 'A'}},
        {{"\x1b[1;", "", "5A"}, {'5', 'A'}},
        {{"\xc3", "", "\xa9"}, {}},
        {{"a", "", "b"}, {'a', 'b'}},
    };
    for (const auto& c : cases) {
        decoder d;
        std::vector<int> got;
        for (const auto& r : c.reads) {
            if (r.empty())
                for (int k; (k = decpull(d, true)) >= 0;)
                    got.push_back(k);
            decpush(d, r);
            pullall(d, got);
        }
        EXPECT_EQ(got, c.keys) << testing::PrintToString(c.reads);
    }
}

TEST(Decoder, AnswersNeedMoreOnlyInsideASequence)
{
    decoder d;
    EXPECT_EQ(decpull(d), decempty);
    decpush(d, "\x1b");
    EXPECT_EQ(decpull(d), decneedmore);
    decpush(d, "[");
    EXPECT_EQ(decpull(d), decneedmore);
    decpush(d, "3");
    EXPECT_EQ(decpull(d), decneedmore);
    decpush(d, "~");
    EXPECT_EQ(decpull(d), 0);
    EXPECT_EQ(decpull(d), del);
    EXPECT_EQ(decpull(d), decempty);
}

// A scripted byte source: each entry is one read; "" is a time-out, and
// past the end input has ended.
std::vector<std::string> reads;
std::size_t readpos;
std::vector<int> waits;

int scripted(uint8_t* buf, int max, int timeoutms)
{
    waits.push_back(timeoutms);
    if (readpos >= reads.size())
        return -1;
    const std::string& r = reads[readpos++];
    if (r.empty())
        return timeoutms >= 0 ? 0 : scripted(buf, max, timeoutms);
    int n = 0;
    for (char c : r)
        buf[n++] = static_cast<uint8_t>(c);
    return n;
}

TEST(Decoder, DecreadWaitsTheEscDelayOnlyAfterAnEscapePrefix)
{
    reads = {"a", "\x1b", "", "\x1b[", "A", "\x1b"};
    readpos = 0;
    waits.clear();
    decoder d;
    std::vector<int> got;
    for (int k; (k = decread(d, scripted, 25)) >= 0;)
        got.push_back(k);
    EXPECT_EQ(got, (std::vector<int>{'a', 27, 0, up, 27}));  // end of input settles the last ESC
    EXPECT_EQ(waits, (std::vector<int>{-1, -1, 25, -1, 25, -1, 25}));
    EXPECT_EQ(decread(d, scripted, 25), -1);
}

TEST(Decoder, EscdelayFromTheEnvironment)
{
    const std::vector<std::pair<const char*, int>> cases = {
        {nullptr, 25}, {"", 25}, {"10", 10}, {"0", 0}, {"100", 100}, {"99999", 1000}, {"x", 25}, {"-5", 25},
    };
    for (const auto& [v, ms] : cases) {
        if (v)
            setenv("ESCDELAY", v, 1);
        else
            unsetenv("ESCDELAY");
        EXPECT_EQ(escdelay(), ms) << (v ? v : "(unset)");
    }
    unsetenv("ESCDELAY");
}

}  // namespace
