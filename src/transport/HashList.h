#pragma once
// Small hash containers of the packet layer. Not thread-safe: their owner
// guards each one with its own lock.
//
// TNumHashList: int32 key -> pointer, a fixed array of buckets (index = key
//   taken as unsigned, modulo the bucket count), each a chain.
// THashList: TNumHashList plus a doubly linked list of all entries in
//   insertion order, walked from the oldest.
// TStringHash: text -> int32 with 256-style buckets chosen by
//   h := rotl(h, 2) xor byte over every byte, starting from 0.
// Nodes are recycled through free lists, so steady use does not allocate.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zov {

class TNumHashList {
public:
    explicit TNumHashList(int bucketCount);
    ~TNumHashList();
    TNumHashList(const TNumHashList&) = delete;
    TNumHashList& operator=(const TNumHashList&) = delete;

    // Adds the key, or replaces its value when present.
    void Add(std::int32_t key, void* value);
    // Value of the key, null when absent (use Contains to tell a null value).
    void* Find(std::int32_t key) const;
    bool Contains(std::int32_t key) const;
    bool Remove(std::int32_t key);
    void Clear();
    int Count() const { return count_; }
    int BucketCount() const { return static_cast<int>(buckets_.size()); }
    int BucketOf(std::int32_t key) const;

private:
    struct Node {
        std::int32_t key;
        void* value;
        Node* next;
    };
    Node** Slot(std::int32_t key);
    Node* const* Slot(std::int32_t key) const;

    std::vector<Node*> buckets_;
    Node* free_ = nullptr;
    int count_ = 0;
};

class THashList {
public:
    struct Entry {
        std::int32_t key;
        void* value;
        Entry* prev;  // older
        Entry* next;  // newer
    };

    explicit THashList(int bucketCount);
    ~THashList();
    THashList(const THashList&) = delete;
    THashList& operator=(const THashList&) = delete;

    // Replaces the value of an existing key (keeping its place in the order);
    // otherwise appends a new entry at the newest end.
    void Add(std::int32_t key, void* value);
    void* Find(std::int32_t key) const;
    bool Contains(std::int32_t key) const;
    // Only when the key exists; returns whether it did.
    bool SetValue(std::int32_t key, void* value);
    bool Remove(std::int32_t key);
    void Clear();
    int Count() const { return index_.Count(); }

    // Walking from the oldest: for (e = First(); e; e = next) { next = e->next; ... }
    // Removing the current entry during the walk is allowed.
    Entry* First() const { return oldest_; }

private:
    TNumHashList index_;  // key -> Entry*
    Entry* oldest_ = nullptr;
    Entry* newest_ = nullptr;
    Entry* free_ = nullptr;
};

class TStringHash {
public:
    explicit TStringHash(int bucketCount = 256);
    ~TStringHash();
    TStringHash(const TStringHash&) = delete;
    TStringHash& operator=(const TStringHash&) = delete;

    static std::uint32_t Hash(std::string_view key);

    // Adds the key, or replaces its value when present.
    void Add(std::string_view key, std::int32_t value);
    // The value, or -1 when the key is absent.
    std::int32_t ValueOf(std::string_view key) const;
    bool Remove(std::string_view key);
    void Clear();
    int Count() const { return count_; }

private:
    struct Node {
        std::string key;
        std::int32_t value;
        Node* next;
    };
    std::size_t BucketOf(std::string_view key) const;

    std::vector<Node*> buckets_;
    Node* free_ = nullptr;
    int count_ = 0;
};

}  // namespace zov
