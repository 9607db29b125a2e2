// The real Jaskit.so loaded into the simulated kernel, driven by a reader on its control device
// and by an application on the simulated serial ports.

#include "driver/tests/JaskitReader.h"
#include "platform/wdm/Bus.h"
#include "platform/wdm/Kernel.h"
#include "platform/wdm/NtSerial.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

using jaskit_test::kRecordSize;
using jaskit_test::Reader;
using jaskit_test::Record;
using namespace std::chrono_literals;

constexpr ULONG kJaskitTag = wdm::MakeTag("AdEk");
constexpr auto kWatchdog = 5s;

std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

template <typename T>
std::vector<uint8_t> BytesOf(const T& value) {
    const auto* begin = reinterpret_cast<const uint8_t*>(&value);
    return std::vector<uint8_t>(begin, begin + sizeof(T));
}

std::vector<uint8_t> Counter(uint32_t n) { return BytesOf(n); }

uint32_t CounterOf(const Record& record) {
    uint32_t n = ~0u;
    if (record.Data.size() >= 4) std::memcpy(&n, record.Data.data(), 4);
    return n;
}

class JaskitTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_kernel = std::make_unique<wdm::Kernel>();
        m_bus = std::make_unique<wdm::Bus>();
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        m_driver = m_kernel->LoadDriver(JASKIT_MODULE, u"\\Driver\\Jaskit", &status);
        ASSERT_NE(m_driver, nullptr) << std::hex << status;
        m_control = m_bus->AddNode(m_driver, &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        m_ports[0] = m_bus->AddSerialPort(0, wdm::SerialIo::Buffered, &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        m_ports[1] = m_bus->AddSerialPort(1, wdm::SerialIo::Direct, &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        m_reader = Reader::Open(wdm::Caller::Administrator, &status);
        ASSERT_NE(m_reader, nullptr) << std::hex << status;
    }

    // Every test ends with the driver unloaded, no pool left and no device left.
    void TearDown() override {
        m_app.reset();
        m_reader.reset();
        if (m_kernel) {
            EXPECT_EQ(m_kernel->RemoveLockHolders(), 0);
        }
        if (m_bus && !m_controlRemoved) {
            EXPECT_EQ(m_bus->RemoveNode(m_control, wdm::Removal::Orderly), STATUS_SUCCESS);
        }
        if (m_driver) {
            EXPECT_EQ(m_kernel->UnloadDriver(m_driver), STATUS_SUCCESS);
        }
        m_bus.reset();
        if (m_kernel) {
            EXPECT_EQ(m_kernel->PoolBytesInUse(), 0u);
            EXPECT_EQ(m_kernel->DeviceCount(), 0u);
        }
        m_kernel.reset();
    }

    static std::u16string DeviceName(int port) { return u"\\Device\\Serial" + std::u16string(1, u'0' + port); }

    std::unique_ptr<wdm::File> OpenPort(int port) {
        NTSTATUS status;
        std::unique_ptr<wdm::File> file =
            wdm::File::Open(m_bus->Port(m_ports[port]).LinkName(), wdm::Caller::User, &status);
        EXPECT_EQ(status, STATUS_SUCCESS);
        return file;
    }

    void Attach(int port) { ASSERT_EQ(m_reader->Attach(DeviceName(port)), STATUS_SUCCESS); }

    // Every record queued now, without waiting for more.
    std::vector<Record> Drain() {
        std::vector<Record> records;
        for (;;) {
            std::unique_ptr<wdm::IoRequest> read = m_reader->BeginRead();
            if (!read->Done()) {
                read->Cancel();
                EXPECT_TRUE(read->Wait(kWatchdog));
                // Under traffic a record may still win the race with the cancel.
                if (read->Status() != STATUS_SUCCESS) {
                    EXPECT_EQ(read->Status(), STATUS_CANCELLED);
                    return records;
                }
            }
            EXPECT_EQ(read->Status(), STATUS_SUCCESS);
            records.push_back(jaskit_test::ParseRecord(read->Output()));
        }
    }

    static NTSTATUS Complete(std::unique_ptr<wdm::IoRequest> request) {
        if (!request || !request->Wait(kWatchdog)) return STATUS_TIMEOUT;
        return request->Status();
    }

    wdm::SerialPort& Port(int port) { return m_bus->Port(m_ports[port]); }

    std::unique_ptr<wdm::Kernel> m_kernel;
    std::unique_ptr<wdm::Bus> m_bus;
    PDRIVER_OBJECT m_driver = nullptr;
    wdm::Bus::NodeId m_control = -1;
    bool m_controlRemoved = false;
    wdm::Bus::NodeId m_ports[2] = {-1, -1};
    std::unique_ptr<Reader> m_reader;
    std::unique_ptr<wdm::File> m_app;  // the program using the monitored port
};

// ---- Control device ----

TEST_F(JaskitTest, ControlDeviceOpensOnlyForSystemAndAdministrators) {
    NTSTATUS status;
    EXPECT_EQ(Reader::Open(wdm::Caller::User, &status), nullptr);
    EXPECT_EQ(status, STATUS_ACCESS_DENIED);
    EXPECT_NE(Reader::Open(wdm::Caller::System, &status), nullptr);
    EXPECT_EQ(status, STATUS_SUCCESS);
}

TEST_F(JaskitTest, ControlRequestsAnswerAsDocumented) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<wdm::IoRequest>(wdm::File&)> send;
        NTSTATUS expected;
    };
    const Case cases[] = {
        {"read one byte short", [](wdm::File& f) { return f.Read(kRecordSize - 1); }, STATUS_INVALID_PARAMETER},
        {"read one byte long", [](wdm::File& f) { return f.Read(kRecordSize + 1); }, STATUS_INVALID_PARAMETER},
        {"read nothing", [](wdm::File& f) { return f.Read(0); }, STATUS_INVALID_PARAMETER},
        {"write a record", [](wdm::File& f) { return f.Write(std::vector<uint8_t>(kRecordSize)); },
         STATUS_INVALID_DEVICE_REQUEST},
        {"unknown control code", [](wdm::File& f) { return f.DeviceIoControl(0x222228, {}, 0); },
         STATUS_INVALID_DEVICE_REQUEST},
        {"internal control", [](wdm::File& f) { return f.DeviceIoControl(0x1234, {}, 0, true); }, STATUS_SUCCESS},
        {"detach without a filter", [](wdm::File& f) { return f.DeviceIoControl(0x222224, {}, 0); }, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        std::unique_ptr<wdm::IoRequest> request = c.send(m_reader->File());
        ASSERT_TRUE(request->Done()) << c.what << " must not wait";
        EXPECT_EQ(request->Status(), c.expected) << c.what;
        EXPECT_EQ(request->Information(), 0u) << c.what;
    }
}

TEST_F(JaskitTest, AttachChecksItsInputAndTarget) {
    auto name = [](std::u16string_view text, bool terminated) {
        std::vector<uint8_t> input(text.size() * 2 + (terminated ? 2 : 0), 0);
        std::memcpy(input.data(), text.data(), text.size() * 2);
        return input;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        NTSTATUS expected;
    };
    const Case cases[] = {
        {"empty input", {}, STATUS_BUFFER_TOO_SMALL},
        {"name without terminator", name(u"\\Device\\Serial0", false), STATUS_INVALID_PARAMETER},
        {"odd byte after the name",
         [&] {
             auto v = name(u"\\Device\\Serial0", false);
             v.push_back(0);
             return v;
         }(),
         STATUS_INVALID_PARAMETER},
        {"no such device", name(u"\\Device\\Serial7", true), STATUS_OBJECT_NAME_NOT_FOUND},
        {"not a serial device", name(u"\\Device\\Jaskit", true), STATUS_INVALID_DEVICE_REQUEST},
        {"a serial device", name(u"\\Device\\Serial0", true), STATUS_SUCCESS},
        {"a second filter", name(u"\\Device\\Serial1", true), STATUS_DEVICE_ALREADY_ATTACHED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_reader->Control(jaskit_test::kIoctlAttachTarget, c.input), c.expected) << c.what;
    EXPECT_EQ(m_kernel->PoolBlocksInUse(kJaskitTag), 0u) << "attaching records nothing";
}

TEST_F(JaskitTest, SecondDeviceNodeFailsAndLeavesTheFirstWorking) {
    NTSTATUS status;
    EXPECT_EQ(m_bus->AddNode(m_driver, &status), -1);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_COLLISION);
    Attach(0);
    m_app = OpenPort(0);
    Record record;
    ASSERT_TRUE(m_reader->Next(&record));
    EXPECT_EQ(record.NarrowName(), "IRP_MJ_CREATE");
}

// ---- Records of the filter ----

TEST_F(JaskitTest, WriteIsRecordedWithItsBytesBeforeThePortSeesIt) {
    m_app = OpenPort(0);
    Attach(0);
    std::unique_ptr<wdm::IoRequest> read = m_reader->BeginRead();
    ASSERT_FALSE(read->Done()) << "no record yet, so the read waits";
    bool recordedFirst = false;
    Port(0).OnWrite([&] { recordedFirst = read->Done(); });

    ASSERT_EQ(Complete(m_app->Write(Bytes("0123456789"))), STATUS_SUCCESS);
    EXPECT_TRUE(recordedFirst);
    ASSERT_TRUE(read->Wait(kWatchdog));
    EXPECT_EQ(read->Status(), STATUS_SUCCESS);
    ASSERT_EQ(read->Information(), kRecordSize);
    const std::vector<uint8_t>& raw = read->Output();
    ASSERT_EQ(raw.size(), kRecordSize);
    // The layout, byte by byte: NameLength at 0, UTF-16LE name at 4, DataLength at 516, data at 520.
    EXPECT_EQ(raw[0], 24);
    EXPECT_EQ(raw[1] | raw[2] | raw[3], 0);
    EXPECT_EQ(raw[4], 'I');
    EXPECT_EQ(raw[5], 0);
    EXPECT_EQ(raw[6], 'R');
    EXPECT_EQ(raw[516], 10);
    EXPECT_EQ(std::string(raw.begin() + 520, raw.begin() + 530), "0123456789");
    Record record = jaskit_test::ParseRecord(raw);
    EXPECT_EQ(record.NarrowName(), "IRP_MJ_WRITE");
    EXPECT_TRUE(record.PaddingZero);
    EXPECT_EQ(Port(0).Written(), Bytes("0123456789")) << "the port gets the request unchanged";
}

TEST_F(JaskitTest, ReadIsRecordedAfterThePortFilledItWithTheRequestedLength) {
    m_app = OpenPort(0);
    Attach(0);
    std::unique_ptr<wdm::IoRequest> portRead = m_app->Read(64);
    ASSERT_FALSE(portRead->Done());
    EXPECT_TRUE(Drain().empty()) << "nothing recorded before the port answers";

    Port(0).Receive(Bytes("abc"));
    ASSERT_EQ(Complete(std::move(portRead)), STATUS_SUCCESS);
    Record record;
    ASSERT_TRUE(m_reader->Next(&record));
    EXPECT_EQ(record.NarrowName(), "IRP_MJ_READ");
    ASSERT_EQ(record.DataLength, 64u);
    EXPECT_EQ(std::string(record.Data.begin(), record.Data.begin() + 3), "abc");
    // The 61 bytes the port did not deliver are zero, not the system buffer's old contents.
    EXPECT_EQ(std::count(record.Data.begin() + 3, record.Data.end(), 0), 61);
    EXPECT_TRUE(record.PaddingZero);
}

TEST_F(JaskitTest, SerialControlRequestsAreRecordedByKind) {
    m_app = OpenPort(0);
    Attach(0);
    const SERIAL_BAUD_RATE baud{19200};
    struct Case {
        ULONG code;
        std::vector<uint8_t> input;
        ULONG outputLength;
        const char* name;
        std::vector<uint8_t> data;  // the record's data
    };
    const Case cases[] = {
        {IOCTL_SERIAL_SET_BAUD_RATE, BytesOf(baud), 0, "IOCTL_SERIAL_SET_BAUD_RATE", BytesOf(baud)},
        // Made after the port filled the output: the baud rate just set.
        {IOCTL_SERIAL_GET_BAUD_RATE, {}, 4, "IOCTL_SERIAL_GET_BAUD", BytesOf(baud)},
        {IOCTL_SERIAL_GET_WAIT_MASK, {}, 4, "IOCTL_SERIAL_GET_WAIT_MASK", BytesOf(ULONG{0})},
        {IOCTL_SERIAL_SET_DTR, {}, 0, "IOCTL_SERIAL_SET_DTR", {}},
        {IOCTL_SERIAL_CLR_DTR, {}, 0, "IOCTL_SERIAL_CLR_DTR", {}},
        {IOCTL_SERIAL_PURGE, BytesOf(ULONG{0xF}), 0, "IOCTL_SERIAL_PURGE", {}},
        {IOCTL_SERIAL_CONFIG_SIZE, {}, 4, "IOCTL_SERIAL_CONFIG_SIZE", {}},
        // Not in the driver's table: recorded before the port answers, so the output's
        // length with zeros, never the buffer's old bytes.
        {IOCTL_SERIAL_GET_MODEMSTATUS, {}, 4, "IOCTL_SERIAL_UNKNOWN", {0, 0, 0, 0}},
        {IOCTL_SERIAL_SET_MODEM_CONTROL, BytesOf(ULONG{7}), 0, "IOCTL_SERIAL_UNKNOWN", BytesOf(ULONG{7})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Complete(m_app->DeviceIoControl(c.code, c.input, c.outputLength)), STATUS_SUCCESS) << c.name;
        Record record;
        ASSERT_TRUE(m_reader->Next(&record)) << c.name;
        EXPECT_EQ(record.NarrowName(), c.name);
        EXPECT_EQ(record.Data, c.data) << c.name;
        EXPECT_TRUE(record.PaddingZero) << c.name;
    }
    EXPECT_EQ(Port(0).BaudRate(), 19200u);
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(m_kernel->CountTraces("Ctl code: IOCTL_SERIAL_SERIAL_CONFIG_SIZE"), 1u);
}

TEST_F(JaskitTest, FailedGetRequestIsStillRecordedWithoutStaleBytes) {
    m_app = OpenPort(0);
    Attach(0);
    // Two bytes cannot hold the baud rate: the port refuses, the record still comes.
    EXPECT_EQ(Complete(m_app->DeviceIoControl(IOCTL_SERIAL_GET_BAUD_RATE, {}, 2)), STATUS_BUFFER_TOO_SMALL);
    Record record;
    ASSERT_TRUE(m_reader->Next(&record));
    EXPECT_EQ(record.NarrowName(), "IOCTL_SERIAL_GET_BAUD");
    EXPECT_EQ(record.Data, (std::vector<uint8_t>{0, 0}));
}

TEST_F(JaskitTest, InternalAndOtherRequestsAreRecordedByName) {
    m_app = OpenPort(0);
    Attach(0);
    auto send = [&](UCHAR major) {
        wdm::IoRequest::Spec spec;
        spec.Major = major;
        spec.File = m_app->FileObject();
        return Complete(wdm::IoRequest::Send(Port(0).Device(), std::move(spec)));
    };
    struct Case {
        std::function<NTSTATUS()> send;
        const char* name;  // none: not recorded
    };
    const Case cases[] = {
        {[&] { return Complete(m_app->DeviceIoControl(IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS, {}, 0, true)); },
         "IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS"},
        {[&] { return Complete(m_app->DeviceIoControl(IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS, {}, 0, true)); },
         "IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS"},
        {[&] { return Complete(m_app->DeviceIoControl(SERIAL_CTL(9), {}, 0, true)); }, nullptr},
        {[&] { return send(IRP_MJ_QUERY_INFORMATION); }, "IRP_MJ_QUERY_INFORMATION"},
        {[&] { return send(IRP_MJ_SET_INFORMATION); }, "IRP_MJ_SET_INFORMATION"},
        {[&] { return send(IRP_MJ_FLUSH_BUFFERS); }, "IRP_MJ_FLUSH_BUFFERS"},
        {[&] { return send(IRP_MJ_SYSTEM_CONTROL); }, "IRP_MJ_SYSTEM_CONTROL"},
        {[&] { return send(IRP_MJ_SHUTDOWN); }, "IRP_MJ_UNKNOWN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.send(), STATUS_SUCCESS);
        std::vector<Record> records = Drain();
        if (!c.name) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].NarrowName(), c.name);
        EXPECT_TRUE(records[0].Data.empty());
    }
    m_app.reset();
    std::vector<Record> closing = Drain();
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(closing[0].NarrowName(), "IRP_MJ_CLEANUP");
    EXPECT_EQ(closing[1].NarrowName(), "IRP_MJ_CLOSE");
}

TEST_F(JaskitTest, DataLimitsDropOnlyTheRecord) {
    m_app = OpenPort(0);
    Attach(0);
    struct Case {
        size_t length;
        bool recorded;
    };
    for (Case c : {Case{65535, true}, Case{65536, false}, Case{70000, false}}) {
        std::vector<uint8_t> data(c.length, 0x5A);
        EXPECT_EQ(Complete(m_app->Write(data)), STATUS_SUCCESS);
        std::vector<Record> records = Drain();
        ASSERT_EQ(records.size(), c.recorded ? 1u : 0u) << c.length;
        if (c.recorded) {
            EXPECT_EQ(records[0].Data, data);
        }
    }
    EXPECT_EQ(Port(0).Written().size(), 65535u + 65536u + 70000u) << "every write reached the port";
    EXPECT_EQ(m_kernel->CountTraces("Error data too big!"), 2u);
}

TEST_F(JaskitTest, DirectIoPortIsRecordedByNameWithoutTouchingBuffers) {
    m_app = OpenPort(1);
    Attach(1);
    EXPECT_EQ(Complete(m_app->Write(Bytes("direct"))), STATUS_SUCCESS);
    std::unique_ptr<wdm::IoRequest> portRead = m_app->Read(16);
    Port(1).Receive(Bytes("xyz"));
    ASSERT_EQ(Complete(std::move(portRead)), STATUS_SUCCESS);
    // A code with a direct method: the output has no system buffer either.
    EXPECT_EQ(Complete(m_app->DeviceIoControl(CTL_CODE(FILE_DEVICE_SERIAL_PORT, 0x900, METHOD_OUT_DIRECT, 0), {}, 8)),
              STATUS_INVALID_PARAMETER);
    std::vector<Record> records = Drain();
    ASSERT_EQ(records.size(), 3u);
    const char* names[] = {"IRP_MJ_WRITE", "IRP_MJ_READ", "IOCTL_SERIAL_UNKNOWN"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].NarrowName(), names[i]);
        EXPECT_EQ(records[i].DataLength, 0u) << names[i];
    }
    EXPECT_EQ(Port(1).Written(), Bytes("direct"));
}

// ---- Record queue and waiting reads ----

TEST_F(JaskitTest, QueueHolds501RecordsAndRefusesThe502nd) {
    m_app = OpenPort(0);
    Attach(0);
    for (uint32_t i = 0; i < 502; ++i) ASSERT_EQ(Complete(m_app->Write(Counter(i))), STATUS_SUCCESS);
    EXPECT_EQ(m_kernel->PoolBlocksInUse(kJaskitTag), 501u);
    EXPECT_EQ(m_kernel->CountTraces("Error queue too long! (Max. queue: 500)"), 1u);

    Record record;
    ASSERT_TRUE(m_reader->Next(&record));
    EXPECT_EQ(CounterOf(record), 0u);
    ASSERT_EQ(Complete(m_app->Write(Counter(1000))), STATUS_SUCCESS);  // room again
    std::vector<Record> rest = Drain();
    ASSERT_EQ(rest.size(), 501u);
    for (uint32_t i = 0; i < 500; ++i) ASSERT_EQ(CounterOf(rest[i]), i + 1) << "oldest first";
    EXPECT_EQ(CounterOf(rest[500]), 1000u);
}

TEST_F(JaskitTest, WaitingReadsCompleteInOrderAcrossReaders) {
    m_app = OpenPort(0);
    Attach(0);
    NTSTATUS status;
    std::unique_ptr<Reader> second = Reader::Open(wdm::Caller::System, &status);
    ASSERT_NE(second, nullptr);
    std::unique_ptr<wdm::IoRequest> reads[] = {m_reader->BeginRead(), second->BeginRead(), m_reader->BeginRead()};
    for (auto& read : reads) ASSERT_FALSE(read->Done());
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(Complete(m_app->Write(Counter(i))), STATUS_SUCCESS);
        ASSERT_TRUE(reads[i]->Wait(kWatchdog)) << "the oldest waiting read, whoever issued it";
        EXPECT_EQ(CounterOf(jaskit_test::ParseRecord(reads[i]->Output())), i);
    }
    EXPECT_EQ(m_kernel->PoolBlocksInUse(kJaskitTag), 0u) << "handed over, never queued";
}

TEST_F(JaskitTest, CancelledReadCompletesCancelledAndTakesNoRecord) {
    m_app = OpenPort(0);
    Attach(0);
    std::unique_ptr<wdm::IoRequest> first = m_reader->BeginRead();
    std::unique_ptr<wdm::IoRequest> second = m_reader->BeginRead();
    EXPECT_TRUE(first->Cancel());
    ASSERT_TRUE(first->Wait(kWatchdog));
    EXPECT_EQ(first->Status(), STATUS_CANCELLED);
    EXPECT_EQ(first->Information(), 0u);
    ASSERT_EQ(Complete(m_app->Write(Counter(7))), STATUS_SUCCESS);
    ASSERT_TRUE(second->Wait(kWatchdog));
    EXPECT_EQ(CounterOf(jaskit_test::ParseRecord(second->Output())), 7u);
}

TEST_F(JaskitTest, CleanupCancelsOnlyItsOwnReadsAndOpenStartsEmpty) {
    m_app = OpenPort(0);
    Attach(0);
    NTSTATUS status;
    std::unique_ptr<Reader> other = Reader::Open(wdm::Caller::System, &status);
    ASSERT_NE(other, nullptr);
    std::unique_ptr<wdm::IoRequest> otherRead = other->BeginRead();
    std::unique_ptr<wdm::IoRequest> ownRead = m_reader->BeginRead();
    other->Close();
    ASSERT_TRUE(otherRead->Wait(kWatchdog));
    EXPECT_EQ(otherRead->Status(), STATUS_CANCELLED);
    EXPECT_FALSE(ownRead->Done());
    ASSERT_EQ(Complete(m_app->Write(Counter(1))), STATUS_SUCCESS);
    ASSERT_TRUE(ownRead->Wait(kWatchdog));
    EXPECT_EQ(ownRead->Status(), STATUS_SUCCESS);

    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Complete(m_app->Write(Counter(i))), STATUS_SUCCESS);
    EXPECT_EQ(m_kernel->PoolBlocksInUse(kJaskitTag), 3u);
    std::unique_ptr<Reader> late = Reader::Open(wdm::Caller::System, &status);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(m_kernel->PoolBlocksInUse(kJaskitTag), 0u) << "a new open starts with no old records";
}

TEST_F(JaskitTest, PoolFailureDropsOneRecordOnly) {
    m_app = OpenPort(0);
    Attach(0);
    m_kernel->FailNextAllocations(kJaskitTag, 1);
    ASSERT_EQ(Complete(m_app->Write(Counter(1))), STATUS_SUCCESS);
    ASSERT_EQ(Complete(m_app->Write(Counter(2))), STATUS_SUCCESS);
    std::vector<Record> records = Drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(CounterOf(records[0]), 2u);
    EXPECT_EQ(m_kernel->CountTraces("Error allocating buffer!"), 1u);
}

// A producer and a reader race: every record arrives, in order, and no read waits while a
// record is queued.
TEST_F(JaskitTest, RacingReaderAndProducerLoseNoRecordAndKeepOrder) {
    m_app = OpenPort(0);
    Attach(0);
    constexpr uint32_t kCount = 2000;
    std::atomic<uint32_t> consumed{0};
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (uint32_t i = 0; i < kCount && !done; ++i) {
            while (i - consumed >= 2 && !done)
                std::this_thread::yield();  // keep the queue near empty, where the race is
            m_app->Write(Counter(i))->WaitForever();
        }
    });
    uint32_t expected = 0;
    for (; expected < kCount; ++expected, ++consumed) {
        Record record;
        if (!m_reader->Next(&record)) break;
        if (CounterOf(record) != expected) break;
    }
    done = true;
    producer.join();
    EXPECT_EQ(expected, kCount);
}

// ---- Attach, detach, removal ----

TEST_F(JaskitTest, DetachThenAttachElsewhereRecordsOnlyTheNewPort) {
    std::unique_ptr<wdm::File> port0 = OpenPort(0);
    std::unique_ptr<wdm::File> port1 = OpenPort(1);
    Attach(0);
    ASSERT_EQ(m_reader->Detach(), STATUS_SUCCESS);
    EXPECT_EQ(m_kernel->DeviceCount(), 6u) << "the filter is gone";
    EXPECT_EQ(Complete(port0->Write(Bytes("old"))), STATUS_SUCCESS);
    Attach(1);
    EXPECT_EQ(Complete(port1->Write(Bytes("new"))), STATUS_SUCCESS);
    EXPECT_EQ(Complete(port0->Write(Bytes("old"))), STATUS_SUCCESS);
    std::vector<Record> records = Drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].NarrowName(), "IRP_MJ_WRITE");
    EXPECT_EQ(records[0].DataLength, 0u) << "port 1 does direct I/O";
}

TEST_F(JaskitTest, DetachWaitsForTheReadInFlight) {
    m_app = OpenPort(0);
    Attach(0);
    std::unique_ptr<wdm::IoRequest> portRead = m_app->Read(8);
    ASSERT_FALSE(portRead->Done());
    std::atomic<bool> detached{false};
    std::thread detacher([&] {
        m_reader->Detach();
        detached = true;
    });
    // The filter holds the read; the detach must not delete it under the read.
    EXPECT_FALSE(portRead->Wait(100ms));
    EXPECT_FALSE(detached.load());
    Port(0).Receive(Bytes("late"));
    ASSERT_EQ(Complete(std::move(portRead)), STATUS_SUCCESS);
    detacher.join();
    std::vector<Record> records = Drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].NarrowName(), "IRP_MJ_READ");
    EXPECT_EQ(std::string(records[0].Data.begin(), records[0].Data.begin() + 4), "late");
}

TEST_F(JaskitTest, DetachUnderTrafficLosesNoRequest) {
    m_app = OpenPort(0);
    Attach(0);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<uint32_t> writes{0};
    std::thread writer([&] {
        while (!stop) {
            if (Complete(m_app->Write(Counter(writes))) != STATUS_SUCCESS) ++failures;
            ++writes;
        }
    });
    std::thread readerThread([&] {
        while (!stop) {
            std::unique_ptr<wdm::IoRequest> read = m_app->Read(4);
            Port(0).Receive(Bytes("ping"));
            if (Complete(std::move(read)) != STATUS_SUCCESS) ++failures;
        }
    });
    std::thread drainer([&] {
        while (!stop) Drain();
    });
    for (int round = 0; round < 20; ++round) {
        while (writes < (uint32_t)(round + 1) * 20) std::this_thread::yield();
        ASSERT_EQ(m_reader->Detach(), STATUS_SUCCESS);
        ASSERT_EQ(m_reader->Attach(DeviceName(0)), STATUS_SUCCESS);
    }
    stop = true;
    writer.join();
    readerThread.join();
    drainer.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(m_reader->Detach(), STATUS_SUCCESS);
    Drain();
    EXPECT_EQ(Complete(m_app->Write(Bytes("after"))), STATUS_SUCCESS);
    EXPECT_TRUE(Drain().empty()) << "nothing recorded once detached";
    EXPECT_EQ(m_kernel->RemoveLockHolders(), 0);
}

TEST_F(JaskitTest, SurpriseRemovalOfThePortRemovesTheFilterAndKeepsTheReader) {
    m_app = OpenPort(0);
    Attach(0);
    std::unique_ptr<wdm::IoRequest> portRead = m_app->Read(8);
    EXPECT_EQ(m_bus->RemoveNode(m_ports[0], wdm::Removal::Surprise), STATUS_SUCCESS);
    EXPECT_EQ(Complete(std::move(portRead)), STATUS_DELETE_PENDING);
    std::vector<Record> records = Drain();
    ASSERT_EQ(records.size(), 1u) << "the failed read is still recorded";
    EXPECT_EQ(records[0].NarrowName(), "IRP_MJ_READ");
    EXPECT_EQ(records[0].DataLength, 8u);
    std::vector<UCHAR> seen = m_bus->PnpSeen(m_ports[0]);
    EXPECT_EQ(std::vector<UCHAR>(seen.end() - 2, seen.end()),
              (std::vector<UCHAR>{IRP_MN_SURPRISE_REMOVAL, IRP_MN_REMOVE_DEVICE}));
    m_app.reset();

    // The control device still serves the reader: attach to the other port and record.
    EXPECT_EQ(m_reader->Attach(DeviceName(0)), STATUS_OBJECT_NAME_NOT_FOUND);
    Attach(1);
    std::unique_ptr<wdm::File> port1 = OpenPort(1);
    Record record;
    ASSERT_TRUE(m_reader->Next(&record));
    EXPECT_EQ(record.NarrowName(), "IRP_MJ_CREATE");
}

TEST_F(JaskitTest, RemovingTheControlDeviceCompletesTheWaitingRead) {
    m_app = OpenPort(0);
    Attach(0);
    std::unique_ptr<wdm::IoRequest> waiting = m_reader->BeginRead();
    ASSERT_FALSE(waiting->Done());
    EXPECT_EQ(m_bus->RemoveNode(m_control, wdm::Removal::Orderly), STATUS_SUCCESS);
    m_controlRemoved = true;
    ASSERT_TRUE(waiting->Wait(kWatchdog));
    EXPECT_EQ(waiting->Status(), STATUS_DELETE_PENDING);
    // The reader's handle outlives the device: its requests are refused, and the driver
    // cannot unload until the handle closes.
    EXPECT_EQ(Complete(m_reader->BeginRead()), STATUS_DELETE_PENDING);
    EXPECT_EQ(m_reader->Attach(DeviceName(1)), STATUS_DELETE_PENDING);
    EXPECT_EQ(m_kernel->UnloadDriver(m_driver), STATUS_DEVICE_BUSY);
    NTSTATUS status;
    EXPECT_EQ(Reader::Open(wdm::Caller::System, &status), nullptr);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND) << "the name and its link are gone";
}

TEST_F(JaskitTest, RemovingTheControlDeviceFreesQueuedRecordsAndTheFilter) {
    m_app = OpenPort(0);
    Attach(0);
    for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(Complete(m_app->Write(Counter(i))), STATUS_SUCCESS);
    EXPECT_EQ(m_kernel->PoolBlocksInUse(kJaskitTag), 50u);
    EXPECT_EQ(m_bus->RemoveNode(m_control, wdm::Removal::Orderly), STATUS_SUCCESS);
    m_controlRemoved = true;
    EXPECT_EQ(m_kernel->PoolBlocksInUse(kJaskitTag), 0u);
    EXPECT_EQ(IoGetAttachedDevice(Port(0).Device()), Port(0).Device()) << "the filter left the port's stack";
    EXPECT_EQ(Complete(m_app->Write(Bytes("still works"))), STATUS_SUCCESS);
    EXPECT_EQ(Port(0).Written().size(), 50u * 4 + 11);
}

// ---- Plug and play and power ----

TEST_F(JaskitTest, StartWaitsForALowerDriverThatCompletesLater) {
    EXPECT_EQ(m_bus->RemoveNode(m_control, wdm::Removal::Orderly), STATUS_SUCCESS);
    m_reader.reset();
    m_bus->CompleteStartsLater(true);
    NTSTATUS status;
    m_control = m_bus->AddNode(m_driver, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(m_bus->PnpSeen(m_control), std::vector<UCHAR>{IRP_MN_START_DEVICE});
    m_reader = Reader::Open(wdm::Caller::Administrator, &status);
    ASSERT_NE(m_reader, nullptr);
    Attach(0);
}

TEST_F(JaskitTest, OtherPlugAndPlayRequestsPassDownUnrecorded) {
    Attach(0);
    for (wdm::Bus::NodeId node : {m_control, m_ports[0]}) {
        EXPECT_EQ(m_bus->SendPnp(node, IRP_MN_QUERY_CAPABILITIES), STATUS_NOT_SUPPORTED);
        EXPECT_EQ(m_bus->PnpSeen(node).back(), IRP_MN_QUERY_CAPABILITIES);
    }
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(m_kernel->CountTraces("IRP PNP Minor function: 0x9"), 2u);
}

TEST_F(JaskitTest, PowerRequestsPassDownOnBothDevicesAndNeverBlockTheNext) {
    Attach(0);
    struct Case {
        wdm::Bus::NodeId node;
        int layers;  // drivers in the stack, each starts the next power request
    };
    for (Case c : {Case{m_control, 2}, Case{m_ports[0], 3}}) {
        for (UCHAR minor :
             std::vector<UCHAR>{IRP_MN_QUERY_POWER, IRP_MN_SET_POWER, IRP_MN_WAIT_WAKE, IRP_MN_POWER_SEQUENCE, 9}) {
            std::unique_ptr<wdm::IoRequest> request = m_bus->SendPower(c.node, minor);
            ASSERT_TRUE(request->Done());
            EXPECT_EQ(request->Status(), STATUS_SUCCESS);
            EXPECT_EQ(request->StartNextPowerCalls(), c.layers);
            EXPECT_EQ(m_bus->PowerSeen(c.node).back(), minor) << "reached the bus unchanged";
        }
    }
    EXPECT_TRUE(Drain().empty());
    for (const char* name : {"IRP_MN_QUERY_POWER", "IRP_MN_SET_POWER", "IRP_MN_WAIT_WAKE", "IRP_MN_POWER_SEQUENCE",
                             "Unknown power request!"})
        EXPECT_EQ(m_kernel->CountTraces(name), 2u) << name;
}

}  // namespace
