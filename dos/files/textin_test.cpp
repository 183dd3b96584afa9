// The one reader of DOS text files, in the text-file layer's own buffer
// and in a smaller one a caller gives: Ctrl-Z ends the text, carriage
// returns are dropped by the character reader, and a refill keeps what was
// not yet read.
#include "dos/files/textin.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/files/textfile.h"
#include "dos/seams/resetseams.h"
#include "testkit/testdir.h"

namespace {

class Textin : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        resetseams();
    }
    void TearDown() override
    {
        closein();
        InTempDir::TearDown();
    }

    // The text-file layer's buffer, and those of a caller: the command
    // line's size and one shorter than a line.
    static constexpr std::size_t sizes[] = {tbufsize, 16384, 7};

    // The file read through a buffer of size bytes: a text file of the
    // pool at tbufsize, else a buffer of the test's own.
    textin* openin(const char* name, std::size_t size)
    {
        closein();
        if (size == tbufsize)
            return tf = topen(name);
        own = std::make_unique<textin>();
        store.assign(tslack + size + tslack, 0);
        own->buf = std::span<char>(store.data() + tslack, size);
        own->fd = ::open(name, O_RDONLY | O_CLOEXEC);
        return own->fd >= 0 ? own.get() : nullptr;
    }
    void closein()
    {
        if (tf) {
            EXPECT_TRUE(tclose(tf));
        }
        tf = nullptr;
        if (own && own->fd >= 0)
            ::close(own->fd);
        own.reset();
    }

    tfile* tf = nullptr;
    std::unique_ptr<textin> own;
    std::vector<char> store;
};

}  // namespace

TEST_F(Textin, TheBufferAReaderScansEndsAtCtrlZ)
{
    for (std::size_t size : sizes) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        for (std::size_t at : {std::size_t{0}, std::size_t{5}, size - 1, size, size + 1, 2 * size + 3}) {
            SCOPED_TRACE("Ctrl-Z at " + std::to_string(at));
            std::string text;
            for (std::size_t i = 0; i < at; ++i)
                text += i % 7 == 6 ? '\r' : static_cast<char>('a' + i % 26);
            put("t.txt", text +
                             "\x1a"
                             "after\r\n");
            for (bool mixed : {false, true}) {
                textin* f = openin("t.txt", size);
                ASSERT_NE(f, nullptr);
                std::string seen;
                for (std::span<const char> t = tpeek(f); !t.empty(); t = tpeek(f)) {
                    std::size_t take = mixed ? std::min<std::size_t>(t.size(), 1000) : t.size();
                    seen.append(t.data(), take);
                    tskip(f, take);
                    if (int c = mixed ? tinchar(f) : -1; c >= 0)
                        seen += static_cast<char>(c);
                }
                std::string want = text;
                if (mixed) {  // tinchar drops the carriage returns it meets
                    std::erase(seen, '\r');
                    std::erase(want, '\r');
                }
                EXPECT_EQ(seen, want) << (mixed ? "with tinchar between" : "scans alone");
                EXPECT_EQ(tinchar(f), -1);
                EXPECT_TRUE(tpeek(f).empty());
                closein();
            }
        }
    }
}

// A reader taking whole lines refills with what it has not read kept in
// front, so the text comes out the same wherever it refills; a Ctrl-Z in
// what a refill adds still ends the text, and a full buffer is left as it
// is.
TEST_F(Textin, ARefillKeepsTheUnreadText)
{
    for (std::size_t size : sizes) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        std::string text;
        for (int i = 0; text.size() < 3 * size; ++i)
            text += std::to_string(i) + ",7\r\n";
        for (std::size_t leave : {std::size_t{0}, std::size_t{1}, std::size_t{700}, size / 2}) {
            SCOPED_TRACE("refill with " + std::to_string(leave) + " unread");
            put("t.txt", text + "\x1a" + "after");
            textin* f = openin("t.txt", size);
            ASSERT_NE(f, nullptr);
            std::string seen;
            for (std::span<const char> t = tpeek(f); !t.empty(); t = tpeek(f)) {
                std::size_t take = t.size() > leave ? t.size() - leave : t.size();
                seen.append(t.data(), take);
                tskip(f, take);
                if (tpeek(f).size() == leave && leave > 0) {
                    bool more = trefill(f);
                    EXPECT_EQ(std::string(tpeek(f).data(), leave), text.substr(seen.size(), leave));
                    if (!more) {
                        EXPECT_EQ(tpeek(f).size(), leave);
                    }
                }
            }
            EXPECT_EQ(seen, text);
            EXPECT_FALSE(trefill(f));
            closein();
        }
        put("t.txt", std::string(2 * size, 'x'));
        textin* f = openin("t.txt", size);
        ASSERT_EQ(tpeek(f).size(), size);
        EXPECT_FALSE(trefill(f)) << "no room to refill";
        EXPECT_EQ(tpeek(f).size(), size);
        tskip(f, 1);
        EXPECT_TRUE(trefill(f));
        EXPECT_EQ(tpeek(f).size(), size);
        closein();
    }
}
