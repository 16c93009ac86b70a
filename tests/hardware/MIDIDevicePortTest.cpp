/*
 * Tests how a MIDIDevicePort binds to endpoints by name in a SimulatedMIDISystem, which the tests
 * drive by adding, removing, renaming and taking offline sources and destinations, injecting bytes
 * and overflowing a client's input. After each change settle() lets the system's notifications
 * reach the port; the tests then check which source and destination the port holds, the connect
 * and disconnect calls the system recorded, the readers and writers on each endpoint, the bytes
 * delivered, and the order of connection changes the port reported. Received bytes come through
 * the system's deliveries, so they are kept under a mutex and read only after waitForDeliveries. A
 * derived fixture captures the shared log's stderr echo to check MIDI tracing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "hardware/MIDIClient.h"
#include "hardware/MIDIDevicePort.h"
#include "hardware/MIDIError.h"
#include "hardware/PushPortNames.h"
#include "tests/support/SimulatedMIDISystem.h"
#include "tests/support/ThreadWatch.h"

namespace corvane {
namespace {

using Bytes = SimulatedMIDISystem::Bytes;
using Call = SimulatedMIDISystem::ConnectionCall;

// The Live Port's own name; most tests bind both source and destination under it.
constexpr const char* push = "Ableton Push 3 Live Port";

class MIDIDevicePortTest : public ::testing::Test {
protected:
    std::shared_ptr<SimulatedMIDISystem> system = std::make_shared<SimulatedMIDISystem>();
    std::shared_ptr<MIDIClient> client = std::make_shared<MIDIClient>("Corvane Bridge", system);

    std::mutex receivedLock;
    std::vector<Bytes> received;
    std::vector<bool> changes;

    // Opens a port that looks for a source and a destination of the same exact name, recording
    // what it receives and its connection changes.
    std::shared_ptr<MIDIDevicePort> open(const std::string& name = push) {
        return watched(MIDIDevicePort::create(client, name, name, receiver()));
    }

    // The Push's port as the programs open it: under either name the kernel gives it.
    std::shared_ptr<MIDIDevicePort> openPush() {
        // PushPortNames::inOrder gives the candidate names; the tests below expect the Live Port's
        // own name to win whenever both are present.
        return watched(MIDIDevicePort::create(client, PushPortNames::inOrder(), receiver()));
    }

    MIDIReceiveCallback receiver() {
        // Each delivered run is stored as is; a message arriving in several runs stays in several
        // entries.
        return [this](std::span<const std::uint8_t> bytes) {
            std::lock_guard guard(receivedLock);
            received.emplace_back(bytes.begin(), bytes.end());
        };
    }

    std::shared_ptr<MIDIDevicePort> watched(std::shared_ptr<MIDIDevicePort> port) {
        // Each report is appended in order, so a test can check one false then one true rather
        // than only the final state.
        port->setOnConnectionChange([this](bool connected) { changes.push_back(connected); });
        return port;
    }

    std::vector<Bytes> receivedSoFar() {
        // Waits for the system's pending deliveries before copying, so bytes just injected are
        // included.
        system->waitForDeliveries();
        std::lock_guard guard(receivedLock);
        return received;
    }

    // Fails the test when the system says it could not settle.
    void settle() { ASSERT_TRUE(system->settle()); }
};

TEST_F(MIDIDevicePortTest, BindsTheFirstSourceAndDestinationOfThatNameThatAreOnline) {
    system->addSource("Ableton Push 3 User Port");
    // The first online source with the name is 102: the User Port differs in name and 101 is
    // offline.
    MIDIRef offlineSource = system->addSource(push, 101, true);
    MIDIRef source = system->addSource(push, 102);
    MIDIRef destination = system->addDestination(push, 103);
    // Of two destinations with the name, the first listed, 103, is the one bound.
    system->addDestination(push, 104);
    settle();

    auto port = open();
    EXPECT_TRUE(port->isConnected());
    ASSERT_TRUE(port->source());
    EXPECT_EQ(port->source()->ref, source);
    EXPECT_EQ(port->destination()->uniqueID, 103);
    // Exactly one reader on the bound source and none on the offline one.
    EXPECT_EQ(system->readersOf(source).size(), 1u);
    EXPECT_TRUE(system->readersOf(offlineSource).empty());

    system->inject(source, {0x90, 36, 0});
    // A SysEx split over two injections reaches the receiver as two runs, not joined.
    system->inject(source, {0xF0, 0x00, 0x21});
    system->inject(source, {0x1D, 0xF7});
    EXPECT_EQ(receivedSoFar(), (std::vector<Bytes>{{0x90, 36, 0}, {0xF0, 0x00, 0x21}, {0x1D, 0xF7}}));

    port->send(Bytes{0xB0, 85, 127});
    EXPECT_EQ(system->sentTo(destination), (std::vector<Bytes>{{0xB0, 85, 127}}));
}

TEST_F(MIDIDevicePortTest, WaitsForTheDeviceAndReportsItsComingAndGoing) {
    auto port = open();
    EXPECT_FALSE(port->isConnected());
    // A send with nothing bound goes nowhere.
    port->send(Bytes{0x90, 36, 127});
    EXPECT_TRUE(system->sent().empty());

    auto device = system->addDevice(push, 500);
    settle();
    EXPECT_TRUE(port->isConnected());
    EXPECT_EQ(changes, (std::vector<bool>{true}));

    // Only one half present is not connected; the source alone is still read.
    system->remove(device.destination);
    settle();
    EXPECT_FALSE(port->isConnected());
    // The source stays bound while the missing destination keeps the port from counting as
    // connected.
    EXPECT_TRUE(port->source());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(MIDIDevicePortTest, DeviceThatVanishesAndReturnsWithTheSameIDIsConnectedAgainOnce) {
    auto device = system->addDevice(push, 500);
    settle();
    auto port = open();
    ASSERT_TRUE(port->isConnected());
    // The port's input port, so the connect and disconnect calls can be matched to it.
    MIDIRef inputPort = system->readersOf(device.source).at(0);
    MIDIRef oldSource = device.source;
    // Calls from the first bind are cleared so only those caused by the re-plug are compared.
    system->clearConnectionCalls();

    system->remove(device);
    settle();
    EXPECT_FALSE(port->isConnected());
    device = system->addDevice(push, 500);
    settle();
    EXPECT_TRUE(port->isConnected());

    // One disconnect from the old source and one connect to the new, even though the unique ID is
    // 500 both times.
    EXPECT_EQ(system->connectionCalls(),
              (std::vector<Call>{{inputPort, oldSource, false}, {inputPort, device.source, true}}));
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    system->inject(device.source, {0x80, 36, 0});
    EXPECT_EQ(receivedSoFar(), (std::vector<Bytes>{{0x80, 36, 0}}));
}

// A kernel's MIDI port, a USB device's among them, takes events only from its subscribers.
TEST_F(MIDIDevicePortTest, SendsReachADeviceThroughAConnectionToItsDestinationThatFollowsTheDevice) {
    auto device = system->addDevice(push, 500);
    settle();
    auto port = open();
    port->send(Bytes{0x90, 36, 127});
    EXPECT_EQ(system->sentTo(device.destination), (std::vector<Bytes>{{0x90, 36, 127}}));
    // The send went through a connection from the port to the destination: exactly one writer.
    ASSERT_EQ(system->writersOf(device.destination).size(), 1u);

    system->remove(device);
    // Returns with a fresh unique ID; the next send must follow to the new destination.
    device = system->addDevice(push);
    settle();
    port->send(Bytes{0xB0, 85, 127});
    EXPECT_EQ(system->sentTo(device.destination), (std::vector<Bytes>{{0xB0, 85, 127}}));

    // Releasing the port removes its connection to the destination.
    port.reset();
    EXPECT_TRUE(system->writersOf(device.destination).empty());
}

TEST_F(MIDIDevicePortTest, OtherSetUpChangesLeaveTheConnectionAlone) {
    auto device = system->addDevice(push, 500);
    settle();
    auto port = open();
    system->clearConnectionCalls();

    // A new source and an offline destination under other names still produce set-up
    // notifications, but no connect calls and no connection change.
    system->addSource("Midi Through Port-0");
    system->setOffline(system->addDestination("IAC Bus 1"), true);
    settle();
    EXPECT_GE(system->setupNotifications(), 1);
    EXPECT_TRUE(system->connectionCalls().empty());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(system->readersOf(device.source).size(), 1u);
}

TEST_F(MIDIDevicePortTest, ReplacedEndpointWithTheSameIDIsConnectedEvenWhenBothChangesComeTogether) {
    auto device = system->addDevice(push, 500);
    settle();
    auto port = open();

    // Gone and back before the port hears of it: the connection went with the old endpoint, and
    // the device may have restarted.
    system->remove(device);
    // Both changes are handled in a single settle; the port still leaves the old endpoint,
    // subscribes to its replacement and reports both.
    device = system->addDevice(push, 500);
    settle();
    EXPECT_TRUE(port->isConnected());
    EXPECT_EQ(system->readersOf(device.source).size(), 1u);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

// The machine slept through a re-plug, and the device came back at its old address: only its
// unique ID tells it is new, and its owner sets it up as after any re-plug.
TEST_F(MIDIDevicePortTest, ADeviceBackAtItsAddressWithAFreshIDIsSubscribedAgainAndReportedAsAReconnect) {
    auto device = system->addDevice(push, 500);
    settle();
    auto port = open();
    MIDIRef inputPort = system->readersOf(device.source).at(0);
    system->clearConnectionCalls();

    system->remove(device);
    // Given the old device, addDevice reuses its source and destination refs with a fresh unique
    // ID, so only the ID shows the change.
    system->addDevice(push, device);
    settle();
    EXPECT_TRUE(port->isConnected());
    EXPECT_NE(port->source()->uniqueID, 500);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    // Disconnect and reconnect on the same source ref, since its connections did not survive the
    // re-plug.
    EXPECT_EQ(system->connectionCalls(),
              (std::vector<Call>{{inputPort, device.source, false}, {inputPort, device.source, true}}));
    EXPECT_EQ(system->writersOf(device.destination).size(), 1u);
    system->inject(device.source, {0x90, 36, 1});
    EXPECT_EQ(receivedSoFar(), (std::vector<Bytes>{{0x90, 36, 1}}));
}

// Its announcements lost with the client's input, a device back at its old address with its old
// ID looks as if it never went; its subscriptions went all the same.
TEST_F(MIDIDevicePortTest, AfterLostInputTheDeviceIsBoundAfreshAndReportedAsAReconnectOnceForABurst) {
    auto keys = system->addDevice("Keys");
    auto device = system->addDevice(push, 500);
    settle();
    auto keysPort = MIDIDevicePort::create(client, "Keys", "Keys", {});
    auto port = open();
    // An input pool of 4 events; the five injections in overrun, made while the client does not
    // read, overflow it.
    system->setInputPool(client->ref(), 4);
    auto overrun = [&] {
        // With reading off, events queue in the client's input until reading is switched back on.
        system->setReading(client->ref(), false);
        for (std::uint8_t n = 0; n < 5; ++n) system->inject(keys.source, {0x90, n, 1});
        system->setReading(client->ref(), true);
        system->waitForDeliveries();
    };

    // Reading is off while the device leaves and returns at the same refs with ID 500, so its
    // announcements are lost in the overrun that follows.
    system->setReading(client->ref(), false);
    system->remove(device);
    system->addDevice(push, device, 500);
    // Two overruns in a row form one burst; the change is still reported once, as false then true.
    overrun();
    overrun();
    settle();
    EXPECT_TRUE(port->isConnected());
    EXPECT_EQ(port->source()->uniqueID, 500);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    // Subscriptions are made afresh: one reader and one writer, neither zero nor two.
    EXPECT_EQ(system->readersOf(device.source).size(), 1u);
    EXPECT_EQ(system->writersOf(device.destination).size(), 1u);
    system->inject(device.source, {0x90, 36, 1});
    EXPECT_EQ(receivedSoFar(), (std::vector<Bytes>{{0x90, 36, 1}}));
}

// Lost input took nothing of the device's with it but what it sent: its connections stood, so it
// never left, and only the loss is reported, once for a burst.
TEST_F(MIDIDevicePortTest, AfterLostInputADeviceWhoseConnectionsStoodIsKeptAndOnlyTheLossReported) {
    auto keys = system->addDevice("Keys");
    auto device = system->addDevice(push, 500);
    settle();
    auto keysPort = MIDIDevicePort::create(client, "Keys", "Keys", {});
    auto port = open();
    int losses = 0;
    // Counts input losses reported while the port stayed connected.
    port->setOnInputLostWhileConnected([&] { ++losses; });
    system->setInputPool(client->ref(), 4);
    system->clearConnectionCalls();
    // Two overflow bursts with no device change in between.
    for (int burst = 0; burst < 2; ++burst) {
        system->setReading(client->ref(), false);
        for (std::uint8_t n = 0; n < 5; ++n) system->inject(keys.source, {0x90, n, 1});
        system->setReading(client->ref(), true);
        system->waitForDeliveries();
    }
    settle();
    // Two bursts give one reported loss, with no connection change and no connect calls, since the
    // device's connections stood.
    EXPECT_EQ(losses, 1);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(system->connectionCalls().empty());
    EXPECT_TRUE(port->isConnected());
    system->inject(device.source, {0x90, 36, 1});
    EXPECT_EQ(receivedSoFar(), (std::vector<Bytes>{{0x90, 36, 1}}));

    // Re-plugged at its old address under its old ID, unheard: its connections went with it.
    system->setReading(client->ref(), false);
    system->remove(device);
    system->addDevice(push, device, 500);
    // Overflowing again while the re-plug announcements wait in the input loses them too.
    for (std::uint8_t n = 0; n < 5; ++n) system->inject(keys.source, {0x90, n, 1});
    system->setReading(client->ref(), true);
    settle();
    // This time the loss shows as a disconnect and reconnect rather than as a further loss while
    // connected.
    EXPECT_EQ(losses, 1);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(MIDIDevicePortTest, MatchesNamesExactly) {
    auto device = system->addDevice(push, 500);
    settle();
    auto port = open();
    ASSERT_TRUE(port->isConnected());

    // A change of case alone unbinds: the source is dropped and its reader removed.
    system->rename(device.source, "ableton push 3 live port");
    settle();
    EXPECT_FALSE(port->isConnected());
    EXPECT_FALSE(port->source());
    EXPECT_TRUE(system->readersOf(device.source).empty());
    EXPECT_EQ(changes, (std::vector<bool>{false}));

    // A trailing space also fails to match.
    system->rename(device.source, std::string(push) + " ");
    settle();
    EXPECT_FALSE(port->isConnected());
}

TEST_F(MIDIDevicePortTest, GoingOfflineUnbindsAndComingBackBindsAgain) {
    auto device = system->addDevice(push, 500);
    settle();
    auto port = open();
    // Taking only the destination offline disconnects; bringing it back reconnects.
    system->setOffline(device.destination, true);
    settle();
    EXPECT_FALSE(port->isConnected());
    system->setOffline(device.destination, false);
    settle();
    EXPECT_TRUE(port->isConnected());
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(MIDIDevicePortTest, ReleasedPortNeitherReceivesNorRefreshes) {
    auto device = system->addDevice(push, 500);
    settle();
    auto port = open();
    port.reset();
    // Releasing closes every port created for it in the simulated system.
    EXPECT_EQ(system->portCount(), 0);
    EXPECT_TRUE(system->readersOf(device.source).empty());
    system->inject(device.source, {0x90, 1, 2});
    system->remove(device);
    settle();
    // The injection after release delivers nothing to the old receiver.
    EXPECT_TRUE(receivedSoFar().empty());
}

// Its receiver may use what the owner frees once the port is gone: releasing it waits for a
// delivery to it that runs, and what was queued for it behind that one never comes.
TEST_F(MIDIDevicePortTest, ReleasingWaitsForARunningDeliveryAndDropsTheRest) {
    // The check relies on LockWaitWatch, which needs ThreadWatch's support.
    if (!ThreadWatch::available()) GTEST_SKIP() << ThreadWatch::unavailable;
    auto device = system->addDevice(push, 500);
    settle();
    auto port = open();
    std::atomic<bool> running{false}, released{false};
    std::optional<bool> releaseWaited;  // written on the delivery thread
    // Each delivery passes through this hook while it is set; the first holds until it sees
    // another thread wait on a lock it holds, or until the release has finished, then delivers.
    system->setDeliveryHook([&](MIDIRef, const std::function<void()>& deliver) {
        const LockWaitWatch waits;
        running = true;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !releaseWaited && std::chrono::steady_clock::now() < until;) {
            // releaseWaited becomes true if the release was seen waiting before it finished, false
            // if it finished first; either ends the loop, and 30 s bound it.
            if (LockWaitWatch::anotherThreadWaitsForMe() || released) releaseWaited = !released;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        deliver();
    });
    system->inject(device.source, {0x90, 1, 2});
    system->inject(device.source, {0x90, 3, 4});
    // Waits, up to 30 s, for the first delivery to enter the hook before releasing.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !running && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    ASSERT_TRUE(running);
    // The release runs on a separate thread that is joined at once; released marks when it has
    // returned.
    std::thread([&] {
        port.reset();
        released = true;
    }).join();
    const std::vector<Bytes> received = receivedSoFar();
    system->setDeliveryHook({});
    EXPECT_EQ(releaseWaited, std::optional<bool>(true));
    // Only the message running at release time arrives; the one queued behind it is dropped.
    EXPECT_EQ(received, (std::vector<Bytes>{{0x90, 1, 2}}));
}

// Kernels before 5.13, and devices without jack names, call the Live Port by the card name and
// the port's number.
TEST_F(MIDIDevicePortTest, ThePushUnderItsGenericNameIsBoundByItsFirstPortAndComesAndGoesAsUnderItsOwn) {
    system->addDevice("Ableton Push 3 MIDI 2", 300);  // the User Port, listed first
    system->addDevice("Another Device MIDI 1", 310);
    system->addSource("Ableton Push 3 MIDI 1", 320, true);
    // The port must bind this one: MIDI 2 is listed first, another device also has a MIDI 1, and
    // the earlier MIDI 1 source is offline.
    auto generic = system->addDevice("Ableton Push 3 MIDI 1", 500);
    settle();

    auto port = openPush();
    ASSERT_TRUE(port->isConnected());
    EXPECT_EQ(port->source()->ref, generic.source);
    EXPECT_EQ(port->destination()->ref, generic.destination);
    EXPECT_EQ(system->readersOf(generic.source).size(), 1u);
    port->send(Bytes{0xB0, 85, 127});
    EXPECT_EQ(system->sentTo(generic.destination), (std::vector<Bytes>{{0xB0, 85, 127}}));
    // Only the generic destination was sent to.
    EXPECT_EQ(system->sent().size(), 1u);

    MIDIRef inputPort = system->readersOf(generic.source).at(0);
    MIDIRef oldSource = generic.source;
    system->clearConnectionCalls();
    system->remove(generic);
    settle();
    EXPECT_FALSE(port->isConnected());
    generic = system->addDevice("Ableton Push 3 MIDI 1");  // a fresh unique ID
    settle();
    EXPECT_TRUE(port->isConnected());
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    // One disconnect and one connect, as under the Live Port's own name.
    EXPECT_EQ(system->connectionCalls(),
              (std::vector<Call>{{inputPort, oldSource, false}, {inputPort, generic.source, true}}));
    system->inject(generic.source, {0x90, 36, 100});
    EXPECT_EQ(receivedSoFar(), (std::vector<Bytes>{{0x90, 36, 100}}));

    // Without it, neither the User Port nor another device's first port will do.
    system->remove(generic);
    settle();
    EXPECT_FALSE(port->isConnected());
    EXPECT_FALSE(port->source());
}

// Both names present: two devices, as a kernel names one device's ports only one way. The Live
// Port's own name wins, and a switch is another device for the port's owner.
TEST_F(MIDIDevicePortTest, TheLivePortsOwnNameWinsOverTheGenericOneWheneverItIsThere) {
    auto generic = system->addDevice("Ableton Push 3 MIDI 1", 500);
    settle();
    auto port = openPush();
    ASSERT_EQ(port->source()->ref, generic.source);
    MIDIRef inputPort = system->readersOf(generic.source).at(0);
    system->clearConnectionCalls();

    // Only half of it there is not yet a port to switch to.
    MIDIRef liveSource = system->addSource(push, 600);
    // A source alone under the Live Port's name leaves the binding and the change history
    // untouched.
    settle();
    EXPECT_EQ(port->source()->ref, generic.source);
    EXPECT_TRUE(changes.empty());

    MIDIRef liveDestination = system->addDestination(push, 601);
    settle();
    // With both halves present the port switches to them, reported as a disconnect and a
    // reconnect.
    EXPECT_EQ(port->source()->ref, liveSource);
    EXPECT_EQ(port->destination()->ref, liveDestination);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    EXPECT_EQ(system->connectionCalls(),
              (std::vector<Call>{{inputPort, generic.source, false}, {inputPort, liveSource, true}}));
    port->send(Bytes{0x90, 36, 1});
    EXPECT_EQ(system->sentTo(liveDestination), (std::vector<Bytes>{{0x90, 36, 1}}));
    // The generic destination gets nothing after the switch.
    EXPECT_TRUE(system->sentTo(generic.destination).empty());

    system->remove(liveDestination);
    system->remove(liveSource);
    // With the Live Port gone the port falls back to the generic endpoints, reported as another
    // false then true, and its reader leaves the live source.
    settle();
    EXPECT_EQ(port->source()->ref, generic.source);
    EXPECT_EQ(changes, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(system->readersOf(generic.source).size(), 1u);
    EXPECT_TRUE(system->readersOf(liveSource).empty());
}

TEST_F(MIDIDevicePortTest, CreationFailuresAreMIDIErrors) {
    // Makes the next MIDIOutputPortCreate call fail with this status.
    system->failNext("MIDIOutputPortCreate", -10830);
    try {
        open();
        FAIL() << "no error";
    } catch (const MIDIError& error) {
        EXPECT_STREQ(error.what(), "MIDIOutputPortCreate failed (OSStatus -10830)");
        EXPECT_EQ(error.status(), -10830);
    }
    // No port is left behind when creation fails.
    EXPECT_EQ(system->portCount(), 0);
}

class MIDIDevicePortLogTest : public MIDIDevicePortTest {
protected:
    // Log output goes to stderr so logged can capture it; the device exists before each test opens
    // a port.
    void SetUp() override {
        Log::shared().setEchoToStderr(true);
        device = system->addDevice(push, 500);
        settle();
    }
    // The log is shared by all tests, so MIDI tracing is turned off again after each.
    void TearDown() override { Log::shared().setLogMIDI(false); }

    // Captures stderr around the action, flushing the log before reading the capture so everything
    // it wrote is included.
    std::string logged(const std::function<void()>& action) {
        ::testing::internal::CaptureStderr();
        action();
        Log::shared().flush();
        return ::testing::internal::GetCapturedStderr();
    }

    SimulatedMIDISystem::Device device;
};

TEST_F(MIDIDevicePortLogTest, SendsAreTracedOnlyWithMIDILogging) {
    auto port = open();
    auto other = open("Nowhere");
    Log::shared().setMinimumLevel(Log::Level::debug);
    // At debug level but without MIDI logging, a send writes nothing.
    EXPECT_EQ(logged([&] { port->send(Bytes{0x90, 36, 127}); }), "");
    Log::shared().setMinimumLevel(Log::Level::info);

    Log::shared().setLogMIDI(true);
    Bytes sysex(30, 0x11);
    std::string text = logged([&] {
        port->send(Bytes{0x90, 36, 127});
        port->send(sysex);
        other->send(Bytes{0xB0, 0x0A});
    });
    // A trace names the destination and gives the bytes in uppercase hex.
    EXPECT_NE(text.find("DEBUG \u2192 Ableton Push 3 Live Port: 90 24 7F\n"), std::string::npos) << text;
    std::string first24;
    // Builds 24 bytes of 11: the 30-byte SysEx is expected to be traced as its first 24 bytes
    // only, then the line ends.
    for (int i = 0; i < 24; ++i) first24 += i == 0 ? "11" : " 11";
    EXPECT_NE(text.find("\u2192 Ableton Push 3 Live Port: " + first24 + "\n"), std::string::npos) << text;
    // A send with nothing bound is traced as dropped, with the reason.
    EXPECT_NE(text.find("DEBUG \u2192 Nowhere dropped (port not connected): B0 0A\n"), std::string::npos)
        << text;
    // Three sends reached the device: the untraced one and the two traced ones; the one to Nowhere
    // went nowhere.
    EXPECT_EQ(system->sentTo(device.destination).size(), 3u);
}

TEST_F(MIDIDevicePortLogTest, EmptySendsDoNothingAtAll) {
    auto port = open();
    auto other = open("Nowhere");
    Log::shared().setLogMIDI(true);
    EXPECT_EQ(logged([&] {
                  // Empty sends are neither traced nor delivered, whether the port is connected or
                  // not.
                  port->send(Bytes{});
                  other->send(Bytes{});
              }),
              "");
    EXPECT_TRUE(system->sent().empty());
}

}  // namespace
}  // namespace corvane
