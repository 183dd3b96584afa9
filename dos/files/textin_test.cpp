// The one reader of DOS text files, in the text-file layer's own buffer
// and in a smaller one a caller gives: Ctrl-Z ends the text, carriage
// returns are dropped by the character reader, and a refill keeps what was
// not yet read.
#include "dos/files/textin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/files/aheadread.h"
#include "dos/files/textfile.h"
#include "dos/seams/resetseams.h"
#include "testkit/testdir.h"
#include "testkit/threads.h"

namespace {

class Textin : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        resetseams();
        // The thread reads on ahead even on a busy machine, so that every
        // run tests it.
        setaheadreads(true);
    }
    void TearDown() override
    {
        closein();
        setaheadreads(false);
        InTempDir::TearDown();
    }

    // The text-file layer's buffer, and those of a caller: the command
    // line's size and one shorter than a line; each of the first two read
    // on ahead by a thread too.
    struct mode {
        std::size_t size;
        bool ahead;
    };
    static constexpr mode modes[] = {{tbufsize, false}, {tbufsize, true}, {16384, false}, {16384, true}, {7, false}};
    static std::string nameof(const mode& m)
    {
        return "buffer of " + std::to_string(m.size) + (m.ahead ? ", read on ahead" : "");
    }

    // The file read through a buffer of m.size bytes: a text file of the
    // pool at tbufsize (its halves when read ahead), else a buffer of the
    // test's own (and a second one).
    textin* openin(const char* name, const mode& m)
    {
        closein();
        textin* f = nullptr;
        if (m.size == tbufsize) {
            f = tf = topen(name);
            if (tf && m.ahead)
                treadahead(tf);
        } else {
            own = std::make_unique<textin>();
            store.assign(2 * (tslack + m.size + tslack), 0);
            own->buf = std::span<char>(store.data() + tslack, m.size);
            own->fd = ::open(name, O_RDONLY | O_CLOEXEC);
            f = own->fd >= 0 ? own.get() : nullptr;
            if (f && m.ahead)
                tstartahead(f, &ahead, std::span<char>(store.data() + 3 * tslack + m.size, m.size));
        }
        // A file longer than the buffer is read on ahead whenever asked.
        struct stat st {};
        if (f && m.ahead && ::fstat(f->fd, &st) == 0 && static_cast<std::size_t>(st.st_size) > f->buf.size()) {
            EXPECT_NE(f->ahead, nullptr);
        }
        return f;
    }
    void closein()
    {
        if (tf) {
            EXPECT_TRUE(tclose(tf));
        }
        tf = nullptr;
        if (own) {
            tstopahead(own.get());
            if (own->fd >= 0)
                ::close(own->fd);
        }
        own.reset();
    }

    tfile* tf = nullptr;
    std::unique_ptr<textin> own;
    std::vector<char> store;
    aheadread ahead;
};

}  // namespace

TEST_F(Textin, TheBufferAReaderScansEndsAtCtrlZ)
{
    for (const mode& m : modes) {
        SCOPED_TRACE(nameof(m));
        std::size_t size = m.size;
        for (std::size_t at : {std::size_t{0}, std::size_t{5}, size - 1, size, size + 1, 2 * size + 3}) {
            SCOPED_TRACE("Ctrl-Z at " + std::to_string(at));
            std::string text;
            for (std::size_t i = 0; i < at; ++i)
                text += i % 7 == 6 ? '\r' : static_cast<char>('a' + i % 26);
            // What follows the Ctrl-Z is longer than two buffers, so that a
            // reader that read on past it would show it.
            std::string after;
            while (after.size() <= 2 * size)
                after += "after\r\n";
            put("t.txt", text + "\x1a" + after);
            for (bool mixed : {false, true}) {
                textin* f = openin("t.txt", m);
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
    EXPECT_EQ(threadsbecome(1), 1) << "each file's thread ends with it";
}

// A reader taking whole lines refills with what it has not read kept in
// front, so the text comes out the same wherever it refills; a Ctrl-Z in
// what a refill adds still ends the text, and a full buffer is left as it
// is.
TEST_F(Textin, ARefillKeepsTheUnreadText)
{
    for (const mode& m : modes) {
        SCOPED_TRACE(nameof(m));
        std::size_t size = m.size;
        std::string text;
        for (int i = 0; text.size() < 3 * size; ++i)
            text += std::to_string(i) + ",7\r\n";
        for (std::size_t leave : {std::size_t{0}, std::size_t{1}, std::size_t{700}, size / 2}) {
            SCOPED_TRACE("refill with " + std::to_string(leave) + " unread");
            put("t.txt", text + "\x1a" + "after");
            textin* f = openin("t.txt", m);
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
        textin* f = openin("t.txt", m);
        // Read on ahead, a fill may leave room: refilled until there is none.
        while (tpeek(f).size() < f->buf.size() && trefill(f)) {
        }
        size = f->buf.size();
        ASSERT_EQ(tpeek(f).size(), size);
        EXPECT_FALSE(trefill(f)) << "no room to refill";
        EXPECT_EQ(tpeek(f).size(), size);
        tskip(f, 1);
        EXPECT_TRUE(trefill(f));
        EXPECT_EQ(tpeek(f).size(), size);
        closein();
    }
}
