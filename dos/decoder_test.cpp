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

// Every key code ready without waiting.
void pullall(decoder& d, std::vector<int>& got)
{
    for (int k; (k = decpull(d)) >= 0;)
        got.push_back(k);
}

// The bytes in two reads split at every point, no time-out between them,
// and the ESC delay running out at the end.
void checksplits(const std::vector<deccase>& cases)
{
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            decoder d;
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
        {"\x1b[1;5A", ext(up)},
        {"\x1b[1;2D", ext(left)},
        {"\x1b[1;3C", ext(right)},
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
        {"\x1b[3;5~", ext(del)},
        {"\x1b[5~", ext(pgup)},
        {"\x1b[6~", ext(pgdn)},
        {"\x1b[1;5H", ext(home)},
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
        {"\x1b[1;5P", ext(f1)},
        {"\x1bO2Q", ext(f1 + 1)},
        {"\x1b[15;2~", ext(f1 + 4)},
    });
}

TEST(Decoder, EscapeKey)
{
    checksplits({
        {"\x1b", {27}},
        {"\x1b\x1b", {27, 27}},
        {"\x1b\x1b\x1b", {27, 27, 27}},
        {"\x1b\x1b[A", {27, 0, up}},
        {"a\x1b", {'a', 27}},
    });
}

TEST(Decoder, AltKeysNeverGiveEsc)
{
    checksplits({
        {"\x1bx", {}},
        {"\x1bxa", {'a'}},
        {"\x1b\r", {}},
        {"\x1b\x7f", {}},
        {"\x1b\xc3\xa9z", {'z'}},
    });
}

TEST(Decoder, UnknownAndBrokenSequencesAreSwallowedWhole)
{
    checksplits({
        {"\x1b[200~hi\x1b[201~", {'h', 'i'}},  // bracketed paste: the text stays
        {"\x1b[?1;2c", {}},
        {"\x1b[<0;10;20M", {}},
        {"\x1b[Z", {}},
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
        {"\x1b[", {}},
        {"\x1bO", {}},
        {"\x1b[[", {}},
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
        {{"\x1b[", "", "A"}, {'A'}},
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
