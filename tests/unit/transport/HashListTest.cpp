/*
 * Checks three hash containers. TNumHashList places int keys in buckets by their unsigned value
 * modulo the bucket count. THashList also links its entries in insertion order for a walk from
 * First along next. TStringHash maps text to ints, with -1 for absent keys, using a hash that
 * rotates left by two and XORs in each byte. In all three, adding an existing key replaces its
 * value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/HashList.h"

namespace zov {
namespace {

// Turns small integers into distinct pointer values that are only compared, never dereferenced.
void* P(std::intptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Collects keys in list order by walking from First along next.
std::vector<int> Keys(const THashList& list) {
    std::vector<int> keys;
    for (auto* e = list.First(); e != nullptr; e = e->next) {
        keys.push_back(e->key);
    }
    return keys;
}

TEST(NumHashList, BucketsTakeTheKeyAsUnsigned) {
    TNumHashList list(1000);
    EXPECT_EQ(list.BucketOf(1234), 234);
    // -1 is taken as 0xFFFFFFFF, that is 4294967295, which modulo 1000 is bucket 295.
    EXPECT_EQ(list.BucketOf(-1), static_cast<int>(0xFFFFFFFFu % 1000));
    list.Add(-1, P(7));
    list.Add(999, P(8));   // other keys in nearby buckets do not interfere
    list.Add(1999, P(9));  // same bucket as 999
    EXPECT_EQ(list.Find(-1), P(7));
    EXPECT_EQ(list.Find(999), P(8));
    EXPECT_EQ(list.Find(1999), P(9));
    EXPECT_TRUE(list.Remove(999));
    EXPECT_FALSE(list.Contains(999));
    EXPECT_EQ(list.Find(1999), P(9));
    // Re-adding 1999 replaces its value, so the count stays 2: keys -1 and 1999.
    list.Add(1999, P(10));
    EXPECT_EQ(list.Find(1999), P(10));
    EXPECT_EQ(list.Count(), 2);
}

TEST(HashList, KeepsInsertionOrderAndReplacesInPlace) {
    THashList list(4);
    for (int key : {5, 1, 9, 13, -3}) {  // 5, 9, 13 share a bucket
        list.Add(key, P(key + 100));
    }
    // Insertion order survives even though several keys share a bucket.
    EXPECT_EQ(Keys(list), (std::vector<int>{5, 1, 9, 13, -3}));
    list.Add(9, P(1));  // replaces, keeps its place
    EXPECT_EQ(Keys(list), (std::vector<int>{5, 1, 9, 13, -3}));
    EXPECT_EQ(list.Find(9), P(1));
    // SetValue changes only a key already present and never inserts.
    EXPECT_TRUE(list.SetValue(13, P(2)));
    EXPECT_FALSE(list.SetValue(77, P(3)));  // only existing keys
    EXPECT_FALSE(list.Contains(77));
    EXPECT_EQ(list.Find(13), P(2));
    EXPECT_TRUE(list.Remove(5));
    EXPECT_FALSE(list.Remove(5));
    EXPECT_TRUE(list.Remove(-3));
    list.Add(5, P(4));  // comes back at the newest end
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 9, 13, 5}));
    // After Clear the list is empty yet usable, as the next Add shows.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
    list.Add(42, P(42));
    EXPECT_EQ(Keys(list), (std::vector<int>{42}));
}

TEST(HashList, WalkMayRemoveTheCurrentEntry) {
    THashList list(1000);
    for (int key = 1; key <= 10; ++key) {
        list.Add(key, P(key));
    }
    THashList::Entry* next = nullptr;
    for (auto* e = list.First(); e != nullptr; e = next) {
        // next is saved before a possible Remove, so the walk can continue past the removed entry.
        next = e->next;
        if (e->key % 2 == 0) {
            list.Remove(e->key);
        }
    }
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 3, 5, 7, 9}));
    EXPECT_EQ(list.Count(), 5);
}

TEST(StringHash, HashRotatesLeftByTwoAndXorsEachByte) {
    EXPECT_EQ(TStringHash::Hash(""), 0u);
    EXPECT_EQ(TStringHash::Hash("a"), 0x61u);
    // 0x61 shifted left by 2 is 0x184, and 0x184 XOR 0x62 is 0x1E6.
    EXPECT_EQ(TStringHash::Hash("ab"), (0x61u << 2) ^ 0x62u);
    // Bits leaving on the left come back on the right.
    std::string sixteen(16, '\xff');
    std::uint32_t h = 0;
    for (unsigned char c : sixteen) {
        h = ((h << 2) | (h >> 30)) ^ c;
    }
    EXPECT_EQ(TStringHash::Hash(sixteen), h);
}

TEST(StringHash, AddFindRemoveClear) {
    TStringHash hash(256);
    // Absent keys read -1; adding the same key again replaces 3 with 5, so Count stays 2.
    EXPECT_EQ(hash.ValueOf("7f0000011f9000000001"), -1);
    hash.Add("7f0000011f9000000001", 3);
    hash.Add("7f0000011f9000000002", 4);
    EXPECT_EQ(hash.ValueOf("7f0000011f9000000001"), 3);
    hash.Add("7f0000011f9000000001", 5);
    EXPECT_EQ(hash.ValueOf("7f0000011f9000000001"), 5);
    EXPECT_EQ(hash.Count(), 2);
    EXPECT_TRUE(hash.Remove("7f0000011f9000000001"));
    EXPECT_FALSE(hash.Remove("7f0000011f9000000001"));
    EXPECT_EQ(hash.ValueOf("7f0000011f9000000001"), -1);
    hash.Clear();
    EXPECT_EQ(hash.ValueOf("7f0000011f9000000002"), -1);
    EXPECT_EQ(hash.Count(), 0);
}

}  // namespace
}  // namespace zov
