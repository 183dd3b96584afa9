#include "dos/terminal/decoder.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminalseams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct deccase {
    std::string bytes;
    std::vector<int> keys;  // after the ESC delay has run out at the end
};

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
        {std::string(1, '\0'), ext(scanctrl2)},
    });
}

TEST(Decoder, CursorKeys)
{
    checksplits({
        {"\x1b[A", ext(scanup)},
        {"\x1b[B", ext(scandown)},
        {"\x1b[C", ext(scanright)},
        {"\x1b[D", ext(scanleft)},
        {"\x1bOA", ext(scanup)},
        {"\x1bOD", ext(scanleft)},
        {"\x1b[1;1A", ext(scanup)},
        {"\x1b[Aa\x1b[B", {0, scanup, 'a', 0, scandown}},
    });
}

TEST(Decoder, EditingKeys)
{
    checksplits({
        {"\x1b[H", ext(scanhome)},
        {"\x1bOH", ext(scanhome)},
        {"\x1b[1~", ext(scanhome)},
        {"\x1b[7~", ext(scanhome)},
        {"\x1b[F", ext(scanend)},
        {"\x1bOF", ext(scanend)},
        {"\x1b[4~", ext(scanend)},
        {"\x1b[8~", ext(scanend)},
        {"\x1b[2~", ext(scanins)},
        {"\x1b[3~", ext(scandel)},
        {"\x1b[5~", ext(scanpgup)},
        {"\x1b[6~", ext(scanpgdn)},
    });
}

TEST(Decoder, FunctionKeys)
{
    checksplits({
        {"\x1bOP", ext(scanf1)},   {"\x1bOQ", ext(scanf2)},    {"\x1bOR", ext(scanf3)},    {"\x1bOS", ext(scanf4)},
        {"\x1b[11~", ext(scanf1)}, {"\x1b[12~", ext(scanf2)},  {"\x1b[13~", ext(scanf3)},  {"\x1b[14~", ext(scanf4)},
        {"\x1b[15~", ext(scanf5)}, {"\x1b[17~", ext(scanf6)},  {"\x1b[18~", ext(scanf7)},  {"\x1b[19~", ext(scanf8)},
        {"\x1b[20~", ext(scanf9)}, {"\x1b[21~", ext(scanf10)}, {"\x1b[23~", ext(scanf11)}, {"\x1b[24~", ext(scanf12)},
        {"\x1b[[A", ext(scanf1)},  {"\x1b[[B", ext(scanf2)},   {"\x1b[[E", ext(scanf5)},
    });
}

// Shift, Ctrl and Alt with the cursor, editing and function keys, as
// xterm and tmux (a modifier parameter), rxvt (letters and end bytes of
// its own, ESC before a sequence for Alt) and the Linux console send them.
TEST(Decoder, ModifiedKeysGiveTheCodesOfTheBios)
{
    checksplits({
        // xterm, tmux: CSI 1 ; m letter and CSI n ; m ~, m = 1 + Shift 1, Alt 2, Ctrl 4.
        {"\x1b[1;5A", ext(scanctrlup)},
        {"\x1b[1;5B", ext(scanctrldown)},
        {"\x1b[1;5C", ext(scanctrlright)},
        {"\x1b[1;5D", ext(scanctrlleft)},
        {"\x1b[1;5H", ext(scanctrlhome)},
        {"\x1b[1;5F", ext(scanctrlend)},
        {"\x1b[2;5~", ext(scanctrlins)},
        {"\x1b[3;5~", ext(scanctrldel)},
        {"\x1b[5;5~", ext(scanctrlpgup)},
        {"\x1b[6;5~", ext(scanctrlpgdn)},
        {"\x1b[1;3A", ext(scanaltup)},
        {"\x1b[1;3B", ext(scanaltdown)},
        {"\x1b[1;3C", ext(scanaltright)},
        {"\x1b[1;3D", ext(scanaltleft)},
        {"\x1b[1;3H", ext(scanalthome)},
        {"\x1b[1;3F", ext(scanaltend)},
        {"\x1b[2;3~", ext(scanaltins)},
        {"\x1b[3;3~", ext(scanaltdel)},
        {"\x1b[5;3~", ext(scanaltpgup)},
        {"\x1b[6;3~", ext(scanaltpgdn)},
        {"\x1b[1;2A", ext(scanup)},  // Shift with these keys: the plain key's code
        {"\x1b[1;2D", ext(scanleft)},
        {"\x1b[1;2H", ext(scanhome)},
        {"\x1b[2;2~", ext(scanins)},
        {"\x1b[3;2~", ext(scandel)},
        {"\x1b[6;2~", ext(scanpgdn)},
        {"\x1b[1;2P", ext(scanshiftf1)},
        {"\x1b[1;5P", ext(scanctrlf1)},
        {"\x1b[1;3P", ext(scanaltf1)},
        {"\x1b[1;2S", ext(scanshiftf4)},
        {"\x1b[15;2~", ext(scanshiftf5)},
        {"\x1b[17;5~", ext(scanctrlf6)},
        {"\x1b[21;2~", ext(scanshiftf10)},
        {"\x1b[21;5~", ext(scanctrlf10)},
        {"\x1b[21;3~", ext(scanaltf10)},
        {"\x1b[23;2~", ext(scanshiftf11)},
        {"\x1b[24;2~", ext(scanshiftf12)},
        {"\x1b[23;5~", ext(scanctrlf11)},
        {"\x1b[24;5~", ext(scanctrlf12)},
        {"\x1b[23;3~", ext(scanaltf11)},
        {"\x1b[24;3~", ext(scanaltf12)},
        {"\x1bO2Q", ext(scanshiftf2)},  // older xterm: SS3 m letter
        {"\x1bO5P", ext(scanctrlf1)},
        {"\x1b[Z", ext(scanshifttab)},
        {"\x1b[1;5Z", ext(scanctrltab)},
        // Several at once: Alt before Ctrl before Shift, Meta (m 9) as Alt.
        {"\x1b[1;6D", ext(scanctrlleft)},
        {"\x1b[1;4D", ext(scanaltleft)},
        {"\x1b[1;7D", ext(scanaltleft)},
        {"\x1b[1;8D", ext(scanaltleft)},
        {"\x1b[1;9D", ext(scanaltleft)},
        {"\x1b[3;6~", ext(scanctrldel)},
        {"\x1b[1;6P", ext(scanctrlf1)},
        {"\x1b[1;1P", ext(scanf1)},
        // rxvt: Shift+arrows CSI a-d, Ctrl+arrows SS3 a-d, and the editing and
        // function keys ending in $ (Shift), ^ (Ctrl) or @ (Ctrl+Shift).
        {"\x1b[a", ext(scanup)},
        {"\x1b[d", ext(scanleft)},
        {"\x1bOa", ext(scanctrlup)},
        {"\x1bOb", ext(scanctrldown)},
        {"\x1bOc", ext(scanctrlright)},
        {"\x1bOd", ext(scanctrlleft)},
        {"\x1b[7^", ext(scanctrlhome)},
        {"\x1b[8^", ext(scanctrlend)},
        {"\x1b[2^", ext(scanctrlins)},
        {"\x1b[3^", ext(scanctrldel)},
        {"\x1b[5^", ext(scanctrlpgup)},
        {"\x1b[6^", ext(scanctrlpgdn)},
        {"\x1b[3@", ext(scanctrldel)},
        {"\x1b[3$", ext(scandel)},
        {"\x1b[7$", ext(scanhome)},
        {"\x1b[11^", ext(scanctrlf1)},
        {"\x1b[24^", ext(scanctrlf12)},
        {"\x1b[23$", ext(scanshiftf11)},
        {"\x1b[24$", ext(scanshiftf12)},
        // rxvt and the Linux console: Shift+F3 to Shift+F10 as F13 to F20.
        {"\x1b[25~", ext(scanshiftf3)},
        {"\x1b[26~", ext(scanshiftf4)},
        {"\x1b[28~", ext(scanshiftf5)},
        {"\x1b[29~", ext(scanshiftf6)},
        {"\x1b[31~", ext(scanshiftf7)},
        {"\x1b[34~", ext(scanshiftf10)},
        {"\x1b[25^", ext(scanctrlf3)},
        // Alt as an ESC before the key's sequence (rxvt, screen, older tmux).
        {"\x1b\x1b[A", ext(scanaltup)},
        {"\x1b\x1b[D", ext(scanaltleft)},
        {"\x1b\x1b[3~", ext(scanaltdel)},
        {"\x1b\x1b[3^", ext(scanaltdel)},
        {"\x1b\x1bOd", ext(scanaltleft)},
        {"\x1b\x1bOP", ext(scanaltf1)},
        {"\x1b\x1b[1;5C", ext(scanaltright)},
        {"\x1b\x1b[[B", ext(scanaltf2)},
        {"\x1b\x1b[Z", ext(scanalttab)},
        {"\x1b[1;5Da\x1b[1;3C", {0, scanctrlleft, 'a', 0, scanaltright}},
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
        {"\x1bq", ext(scanalt('q'))},
        {"\x1bp", ext(scanalt('p'))},
        {"\x1b"
         "a",
         ext(scanalt('a'))},
        {"\x1bl", ext(scanalt('l'))},
        {"\x1bz", ext(scanalt('z'))},
        {"\x1bx", ext(scanalt('x'))},
        {"\x1bm", ext(scanalt('m'))},
        {"\x1by", ext(scanalt('y'))},
        {"\x1bX", ext(scanalt('x'))},
        {"\x1b\x18", ext(scanalt('x'))},  // Ctrl+Alt+X
        {"\x1b"
         "1",
         ext(scanalt('1'))},
        {"\x1b"
         "9",
         ext(scanalt('9'))},
        {"\x1b"
         "0",
         ext(scanalt('0'))},
        {"\x1b-", ext(scanalt('-'))},
        {"\x1b=", ext(scanalt('='))},
        {"\x1b!", ext(scanalt('1'))},
        {"\x1b)", ext(scanalt('0'))},
        {"\x1b_", ext(scanalt('-'))},
        {"\x1b+", ext(scanalt('='))},
        {"\x1b]", ext(scanalt(']'))},
        {"\x1b;", ext(scanalt(';'))},
        {"\x1b'", ext(scanalt('\''))},
        {"\x1b`", ext(scanalt('`'))},
        {"\x1b\\", ext(scanalt('\\'))},
        {"\x1b,", ext(scanalt(','))},
        {"\x1b.", ext(scanalt('.'))},
        {"\x1b/", ext(scanalt('/'))},
        {"\x1b?", ext(scanalt('/'))},
        {"\x1b[", ext(scanalt('['))},  // only once the ESC delay has run out
        {"\x1bO", ext(scanalt('o'))},
        {"\x1b\r", ext(scanaltenter)},
        {"\x1b\x7f", ext(scanaltbksp)},
        {"\x1b\b", ext(scanaltbksp)},
        {"\x1b\t", ext(scanalttab)},
        {"\x1b ", {' '}},  // the BIOS gives Alt+Space as a blank
        {"\x1bxa", {0, scanalt('x'), 'a'}},
        {"\x1b\x1bx", {27, 0, scanalt('x')}},
        {"\x1b\x1b\x1b[A", {27, 0, scanaltup}},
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
    checksplits({{"\n", {10}}, {"\r", {13}}, {"a\nb", {'a', 10, 'b'}}, {"\x1b\n", ext(scanalt('j'))}}, true);
    checksplits({{"\n", {13}}, {"\r", {13}}, {"a\nb", {'a', 13, 'b'}}, {"\x1b\n", ext(scanaltenter)}}, false);
    EXPECT_EQ(deckeys("a\n\x1b[1;5D"), (std::vector<int>{'a', 10, 0, scanctrlleft}));
    EXPECT_EQ(deckeys("a\n\x1b[1;5D", false), (std::vector<int>{'a', 13, 0, scanctrlleft}));
}

// A key script written on DOS or Windows ends its lines with CR LF: piped,
// the pair is one Enter, split over two reads or not, while a lone CR or LF
// stays one Enter each. Typed, CR is Enter and LF Ctrl+J, so the pair is two
// keys.
TEST(Decoder, PipedCrLfIsOneEnter)
{
    checksplits({{"\r\n", {13}},
                 {"a\r\nb\r\n", {'a', 13, 'b', 13}},
                 {"\r\r\n", {13, 13}},
                 {"\r\n\n", {13, 13}},
                 {"\n\r", {13, 13}},
                 {"\r\n\r\n", {13, 13}},
                 {"\rx\n", {13, 'x', 13}},
                 {"\r\x1b[D\n", {13, 0, scanleft, 13}}},
                false);
    checksplits({{"\r\n", {13, 10}}, {"a\r\nb", {'a', 13, 10, 'b'}}}, true);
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
        {"\x1bO\x1b[A", {0, scanup}},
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
        {"\xc3\xa9", {130}},           // é
        {"\xc3\xbc", {129}},           // ü
        {"\xc3\x9f", {225}},           // ß
        {"\xc2\xa3", {156}},           // £
        {"\xe2\x94\x80", {196}},       // ─
        {"\xe2\x82\xac", {}},          // € has no code
        {"\xf0\x9f\x98\x80x", {'x'}},  // an emoji: nothing
        {"\xc3"
         "a",
         {'a'}},  // broken: the letter survives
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
        {{"\x1b[", "", "A"}, {0, scanalt('['), 'A'}},
        {{"\x1b\x1b", "", "[A"}, {27, 27, '[', 'A'}},
        {{"\x1b\x1b[", "", "A"}, {27, 0, scanalt('['), 'A'}},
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
    EXPECT_EQ(decpull(d), scandel);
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
    EXPECT_EQ(got, (std::vector<int>{'a', 27, 0, scanup, 27}));  // end of input settles the last ESC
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
