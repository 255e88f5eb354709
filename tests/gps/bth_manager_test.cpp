// The built-in Bluetooth device manager over a scripted inquiry.
#include <gtest/gtest.h>

#include <atomic>

#include "core/text_convert.h"
#include "gps/bth_manager.h"
#include "platform/bluetooth.h"
#include "platform/sync.h"

namespace
{
// Checks the manager's searches from start to end. The scripted inquiry supplies devices or a
// missing adapter, the listener signals each end, and the test then reads the list and the
// references it hands out. A search must be waited for before its results are read.
struct SearchListener : IBthManagerListener
{
    void OnBtSearchFinished() override
    {
        ends++;
        ended.Set();
    }
    std::atomic<int> ends{0};
    // Resets itself, so each wait uses up one end and the second can't pass on the first search's
    // signal.
    plat::Event ended{/*manualReset=*/false, /*initialState=*/false};
};
} // namespace

TEST(BthManager, SearchListsTheDevicesInRangeOnChannelOne)
{
    std::vector<plat::BluetoothDeviceInfo> inRange = {{0x00AABBCCDDEEull, "GPS 10"}, {0x0000000000F1ull, "phone"}};
    bool adapter = true;
    plat::ScopedBluetoothInquiry inquiry([&](std::vector<plat::BluetoothDeviceInfo>& out) {
        // Filled even when there is no adapter, so the empty list later shows that a failed
        // inquiry's devices are ignored.
        out = inRange;
        return adapter;
    });
    SearchListener listener;
    CWinsockBthManager* manager = new CWinsockBthManager;
    manager->SetListener(&listener);
    EXPECT_EQ(manager->GetDeviceCount(), 0u);

    manager->StartSearch();
    ASSERT_TRUE(listener.ended.Wait(5000));
    // The listener is told from within the search, so its remaining work is waited for too.
    manager->WaitSearch();
    EXPECT_FALSE(manager->IsSearching());
    ASSERT_EQ(manager->GetDeviceCount(), 2u);
    IBthDevice* held = manager->GetDevice(0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(WideToUtf8String(held->GetName()), "GPS 10");
    EXPECT_TRUE(held->GetServiceName().IsEmpty());
    EXPECT_EQ(held->GetAddress(), 0x00AABBCCDDEEull);
    EXPECT_EQ(held->GetPort(), 1);
    EXPECT_EQ(manager->GetDevice(2), nullptr);

    // A new search drops the old entries, but the caller's reference keeps its
    // device; a search that finds no adapter lists nothing and still ends once.
    adapter = false;
    manager->StartSearch();
    ASSERT_TRUE(listener.ended.Wait(5000));
    manager->WaitSearch();
    EXPECT_EQ(manager->GetDeviceCount(), 0u);
    EXPECT_EQ(listener.ends.load(), 2);
    EXPECT_EQ(WideToUtf8String(held->GetName()), "GPS 10");
    held->Release();

    // The list is empty by now: a device can be had by address and channel without being found.
    IBthDevice* known = manager->GetDeviceAt(0x001122334455ull, 7);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->GetAddress(), 0x001122334455ull);
    EXPECT_EQ(known->GetPort(), 7);
    known->Release();
    manager->Destroy();
}
