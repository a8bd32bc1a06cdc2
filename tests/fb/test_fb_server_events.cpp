// Registering for the database's events over the network while the server does not answer: the window
// that registers stays alive and the registration ends within the connection's bound.
#include "fb/AnswerWait.h"
#include "fb/EventListener.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/HaltedServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

using namespace orv::fb;
using orv::test::FbServerTest;

namespace {

// The window's side of a wait: counts how often it was asked, runs the window's events, and gives the
// wait up once `giveUpAfter` has passed.
struct CountingWindow : AnswerWaitWindow {
    int* asked = nullptr;
    std::chrono::milliseconds giveUpAfter{0};
    // What the window's events do meanwhile, with the time waited.
    std::function<void(std::chrono::milliseconds)> meanwhile;
    bool waiting(std::chrono::milliseconds waited) override {
        ++*asked;
        if (meanwhile)
            meanwhile(waited);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
        return waited < giveUpAfter;
    }
};

// A connection of its own whose calls give up after 3 s without an answer, with a CountingWindow (giving
// up after `giveUpAfter`, doing `meanwhile`) asked while they wait.
std::unique_ptr<Attachment>
attachWithCountingWindow(orv::test::FbServerDatabase& server, int* asked,
                         std::chrono::milliseconds giveUpAfter,
                         std::function<void(std::chrono::milliseconds)> meanwhile = {}) {
    auto db = server.attach();
    db->setAnswerBound(std::chrono::milliseconds(3000), std::chrono::milliseconds(1000));
    db->setAnswerWait([asked, giveUpAfter, meanwhile] {
        auto w = std::make_unique<CountingWindow>();
        w->asked = asked;
        w->giveUpAfter = giveUpAfter;
        w->meanwhile = meanwhile;
        return w;
    });
    return db;
}

// How a wait for the silent server ends: given up by staff, or at the connection's bound.
struct GivingUp {
    const char* what;
    std::chrono::milliseconds giveUpAfter;
};
const GivingUp kGivingUp[] = {
    {"given up by staff after a second", std::chrono::milliseconds(1000)},
    {"ended by the connection's bound", std::chrono::milliseconds(600000)},
};
constexpr std::chrono::milliseconds kNeverGivenUp{600000};

void createPostingTable(orv::test::FbServerDatabase& server) {
    server.execute(
        {"create table tbEv_ (n integer)",
         "create or alter trigger trEvIns_ for tbEv_ after insert as begin post_event 'TBEV_INSERT'; end"});
}

void postFromAnotherDesk(orv::test::FbServerDatabase& server) {
    auto other = server.attach();
    Transaction tr(other.get());
    Statement ins(tr, "insert into tbEv_ values (1)");
    ins.execute();
    tr.commit();
}

// Runs the window's event loop until the listener has counted a post, woken by its alert; a post that
// never comes ends the wait after 30 s on the clock. Running the loop itself is what waits: asked to
// process events, Qt returns at once when none is pending, and the post's alert arrives from the client
// library's thread whenever the server sends it, which under load may be well after the commit.
void waitForPosts(EventListener& listener, const int& count) {
    if (count >= 1)
        return;
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&listener, &EventListener::eventAlert, &loop, [&loop, &count] {
        if (count >= 1)
            loop.quit();
    });
    bound.start(30000);
    loop.exec();
}

// The server's process halts just before the window registers: the window's timer goes on ticking while
// the registration waits, the wait ends (given up by staff, or at the connection's bound) with an error
// and no registration, and once the server runs again a new connection registers and hears a post.
TEST_F(FbServerTest, RegisteringWhileTheServerIsHaltedKeepsTheWindowAliveAndEndsWithinItsBound) {
    createPostingTable(serverDb());
    for (const auto& c : kGivingUp) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        auto db = attachWithCountingWindow(serverDb(), &asked, c.giveUpAfter);
        EventListener listener;
        listener.setDatabase(db.get());
        listener.setEvents({"TBEV_INSERT"});
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(100);
        QString failure;
        {
            orv::test::HaltedServer server(60);
            ASSERT_TRUE(server.known());
            server.halt();
            try {
                listener.registerEvents();
            } catch (const FbError& e) {
                failure = e.message();
            }
        }
        timer.stop();
        EXPECT_FALSE(failure.isEmpty());
        EXPECT_FALSE(listener.registered());
        // A frozen window ticks at most once.
        EXPECT_GE(ticks, 3);
        EXPECT_GE(asked, 3);
        try {
            db->disconnect();
        } catch (const FbError&) {
            // A connection closed on this side cannot say goodbye.
        }
    }
    // The server runs again: a new registration hears a post.
    auto db = serverDb().attach();
    EventListener listener;
    listener.setDatabase(db.get());
    listener.setEvents({"TBEV_INSERT"});
    int count = 0;
    QObject::connect(&listener, &EventListener::eventAlert, [&](const QString&, int n) { count += n; });
    listener.registerEvents();
    postFromAnotherDesk(serverDb());
    waitForPosts(listener, count);
    EXPECT_EQ(count, 1);
    db->disconnect();
}

// The server falls silent at the moment its answer to a new registration, the counts of the events,
// should come: the probe halts it and drops the counts, as if they had never been sent. Cleared when
// the object goes.
class SilentAtTheCounts {
public:
    explicit SilentAtTheCounts(orv::test::HaltedServer& server) {
        setEventArrivalProbe([&server, this](bool atRegistration) {
            if (!atRegistration)
                return false;
            if (!fired_.exchange(true))
                server.halt();
            return true;
        });
    }
    ~SilentAtTheCounts() { setEventArrivalProbe({}); }
    SilentAtTheCounts(const SilentAtTheCounts&) = delete;
    SilentAtTheCounts& operator=(const SilentAtTheCounts&) = delete;
    bool fired() const { return fired_; }

private:
    std::atomic<bool> fired_ = false;
};

// The wait for the counts the server sends at once to a new registration: with the server silent at
// that moment the window's timer goes on ticking, and the registration ends within the connection's
// bound (or when staff give it up) with a German message and no registration. Once the server answers
// again, the same connection registers anew and hears one post, once.
TEST_F(FbServerTest, WaitForTheCountsAtRegistrationKeepsTheWindowAliveAndEndsWithinItsBound) {
    createPostingTable(serverDb());
    for (const auto& c : kGivingUp) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        auto db = attachWithCountingWindow(serverDb(), &asked, c.giveUpAfter);
        EventListener listener;
        listener.setDatabase(db.get());
        listener.setEvents({"TBEV_INSERT"});
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(100);
        QString failure;
        QElapsedTimer took;
        {
            orv::test::HaltedServer server(60);
            ASSERT_TRUE(server.known());
            SilentAtTheCounts silent(server);
            took.start();
            try {
                listener.registerEvents();
            } catch (const FbError& e) {
                failure = e.message();
            }
            EXPECT_TRUE(silent.fired());
        }
        timer.stop();
        EXPECT_LT(took.elapsed(), 30000);
        EXPECT_TRUE(failure.contains(QStringLiteral("Ereignis"))) << failure.toStdString();
        EXPECT_FALSE(failure.contains(QStringLiteral("event"), Qt::CaseInsensitive)) << failure.toStdString();
        EXPECT_FALSE(listener.registered());
        // A frozen window ticks at most once.
        EXPECT_GE(ticks, 3);
        EXPECT_GE(asked, 3);

        int count = 0;
        QObject::connect(&listener, &EventListener::eventAlert, [&](const QString&, int n) { count += n; });
        listener.registerEvents();
        postFromAnotherDesk(serverDb());
        waitForPosts(listener, count);
        // A second report of the same post would come through the same loop: it runs a while longer.
        QEventLoop more;
        QTimer::singleShot(300, &more, &QEventLoop::quit);
        more.exec();
        EXPECT_EQ(count, 1);
        db->disconnect();
    }
}

// The window's events run while a registration waits for the server, and one of them destroys the
// listener (its window closed): the wait ends within its bound with a German message, and nothing of
// the listener is touched afterwards (the address sanitizer watches). The connection is then still
// good for a new listener.
TEST_F(FbServerTest, ListenerDestroyedByTheWindowDuringItsRegistrationWaitIsNotTouchedAfterwards) {
    createPostingTable(serverDb());
    enum class Silent { BeforeTheRegistration, AtTheCounts };
    const struct {
        const char* what;
        Silent silent;
    } cases[] = {
        {"the registration's round trip", Silent::BeforeTheRegistration},
        {"the wait for the counts at registration", Silent::AtTheCounts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        auto db = attachWithCountingWindow(serverDb(), &asked, kNeverGivenUp);
        auto* listener = new EventListener;
        listener->setDatabase(db.get());
        listener->setEvents({"TBEV_INSERT"});
        bool destroyed = false;
        QTimer closing;
        closing.setSingleShot(true);
        QObject::connect(&closing, &QTimer::timeout, [&] {
            delete listener;
            listener = nullptr;
            destroyed = true;
        });
        closing.start(600);
        QString failure;
        bool destroyedDuringTheWait = false;
        QElapsedTimer took;
        {
            orv::test::HaltedServer server(60);
            ASSERT_TRUE(server.known());
            std::optional<SilentAtTheCounts> atTheCounts;
            if (c.silent == Silent::AtTheCounts)
                atTheCounts.emplace(server);
            else
                server.halt();
            took.start();
            try {
                listener->registerEvents();
            } catch (const FbError& e) {
                failure = e.message();
            }
            destroyedDuringTheWait = destroyed;
        }
        closing.stop();
        delete listener;
        EXPECT_TRUE(destroyedDuringTheWait);
        EXPECT_LT(took.elapsed(), 30000);
        EXPECT_FALSE(failure.isEmpty());
        EXPECT_FALSE(failure.contains(QStringLiteral("event"), Qt::CaseInsensitive)) << failure.toStdString();

        if (db->lost()) {
            try {
                db->disconnect();
            } catch (const FbError&) {
                // A connection closed on this side cannot say goodbye.
            }
            db->connect();
        }
        EventListener next;
        next.setDatabase(db.get());
        next.setEvents({"TBEV_INSERT"});
        int count = 0;
        QObject::connect(&next, &EventListener::eventAlert, [&](const QString&, int n) { count += n; });
        next.registerEvents();
        postFromAnotherDesk(serverDb());
        waitForPosts(next, count);
        EXPECT_EQ(count, 1);
        db->disconnect();
    }
}

// A registered listener destroyed by the window's events while a call of its connection waits for the
// silent server with the window alive: the renewal of its registration after an alert, or another
// call of the same connection. The window stays alive after the listener has gone (its timer ticks on),
// the wait ends within its bound, and nothing of the listener is touched afterwards.
TEST_F(FbServerTest, RegisteredListenerDestroyedDuringAWaitOfItsConnectionLeavesTheWindowAlive) {
    createPostingTable(serverDb());
    enum class Wait { RenewalAfterAnAlert, AnotherCall };
    const struct {
        const char* what;
        Wait wait;
    } cases[] = {
        {"the renewal of the registration after an alert", Wait::RenewalAfterAnAlert},
        {"another call of the connection", Wait::AnotherCall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* listener = new EventListener;
        bool destroyed = false;
        int asked = 0;
        auto db = attachWithCountingWindow(serverDb(), &asked, kNeverGivenUp,
                                           [&](std::chrono::milliseconds waited) {
                                               if (!destroyed && waited >= std::chrono::milliseconds(500)) {
                                                   destroyed = true;
                                                   delete listener;
                                                   listener = nullptr;
                                               }
                                           });
        listener->setDatabase(db.get());
        listener->setEvents({"TBEV_INSERT"});
        listener->registerEvents();
        Transaction tr(db.get());
        Statement insert(tr, "insert into tbEv_ values (2)");
        insert.prepare();
        int ticksAfterwards = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (destroyed)
                ++ticksAfterwards;
        });
        timer.start(100);
        QElapsedTimer took;
        {
            orv::test::HaltedServer server(60);
            ASSERT_TRUE(server.known());
            if (c.wait == Wait::RenewalAfterAnAlert) {
                // The alert reaches this desk, and the server falls silent before the window's thread
                // handles it and renews the registration.
                std::atomic<bool> arrived = false;
                setEventArrivalProbe([&arrived](bool atRegistration) {
                    if (!atRegistration)
                        arrived = true;
                    return false;
                });
                postFromAnotherDesk(serverDb());
                for (int i = 0; i < 1500 && !arrived; ++i)
                    QThread::msleep(20);
                setEventArrivalProbe({});
                ASSERT_TRUE(arrived);
                server.halt();
                took.start();
                for (int i = 0; i < 1500 && !destroyed; ++i) {
                    QThread::msleep(20);
                    QCoreApplication::processEvents();
                }
            } else {
                server.halt();
                took.start();
                try {
                    insert.execute();
                } catch (const FbError&) {
                    // Not answered within the bound.
                }
            }
            EXPECT_TRUE(destroyed);
            EXPECT_LT(took.elapsed(), 30000);
        }
        timer.stop();
        delete listener;
        EXPECT_GE(ticksAfterwards, 3);
        try {
            tr.rollback();
            db->disconnect();
        } catch (const FbError&) {
            // A connection closed on this side cannot say goodbye.
        }
    }
}

} // namespace
