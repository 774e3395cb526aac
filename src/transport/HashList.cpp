/*
 * Implements three chained hash tables. Each bucket is a singly linked chain. Removed and cleared
 * nodes go onto a per-table free list, and Add reuses them before allocating, so only the
 * destructors delete nodes. THashList has no buckets of its own: it stores each Entry in an inner
 * TNumHashList and threads the same entries into an oldest-to-newest list.
 */
#include "transport/HashList.h"

#include <algorithm>

namespace zov {

namespace {

// Both tables chain their nodes in buckets and keep removed nodes in a free
// list for reuse; these two steps are the same for either node type.
template <typename Node>
void ReturnChainsToFreeList(std::vector<Node*>& buckets, Node*& free) {
    // Pushes every chained node onto the free list and leaves every bucket head null; no node is
    // freed.
    for (Node*& head : buckets) {
        while (head != nullptr) {
            Node* next = head->next;
            head->next = free;
            free = head;
            head = next;
        }
    }
}

template <typename Node>
void DeleteFreeList(Node*& free) {
    while (free != nullptr) {
        Node* next = free->next;
        delete free;
        free = next;
    }
}

}  // namespace

// ---- TNumHashList -----------------------------------------------------------

TNumHashList::TNumHashList(int bucketCount)
    : buckets_(static_cast<std::size_t>(std::max(bucketCount, 1)), nullptr) {}

// Clear first moves every node to the free list, so deleting that list frees each node once.
TNumHashList::~TNumHashList() {
    Clear();
    DeleteFreeList(free_);
}

// Negative keys are taken as unsigned: with 256 buckets, key -1 is 4294967295 and lands in bucket
// 255.
int TNumHashList::BucketOf(std::int32_t key) const {
    return static_cast<int>(static_cast<std::uint32_t>(key) % buckets_.size());
}

// Returns the link that points at the key's node, or the null link ending its chain. Add can
// append there, and Remove can unlink through it, without a second search.
TNumHashList::Node** TNumHashList::Slot(std::int32_t key) {
    Node** slot = &buckets_[static_cast<std::size_t>(BucketOf(key))];
    while (*slot != nullptr && (*slot)->key != key) {
        slot = &(*slot)->next;
    }
    return slot;
}

TNumHashList::Node* const* TNumHashList::Slot(std::int32_t key) const {
    return const_cast<TNumHashList*>(this)->Slot(key);
}

void TNumHashList::Add(std::int32_t key, void* value) {
    Node** slot = Slot(key);
    if (*slot != nullptr) {
        (*slot)->value = value;
        return;
    }
    Node* node = free_;
    if (node != nullptr) {
        free_ = node->next;
    } else {
        node = new Node;
    }
    *node = Node{key, value, nullptr};
    *slot = node;
    // A new key is appended at the end of its bucket's chain.
    ++count_;
}

void* TNumHashList::Find(std::int32_t key) const {
    Node* node = *Slot(key);
    return node != nullptr ? node->value : nullptr;
}

bool TNumHashList::Contains(std::int32_t key) const {
    return *Slot(key) != nullptr;
}

bool TNumHashList::Remove(std::int32_t key) {
    Node** slot = Slot(key);
    Node* node = *slot;
    if (node == nullptr) {
        return false;
    }
    *slot = node->next;
    node->next = free_;
    free_ = node;
    --count_;
    return true;
}

void TNumHashList::Clear() {
    ReturnChainsToFreeList(buckets_, free_);
    count_ = 0;
}

// ---- THashList --------------------------------------------------------------

THashList::THashList(int bucketCount) : index_(bucketCount) {}

// Clear sends the live entries to the free list, which is then deleted by following prev.
THashList::~THashList() {
    Clear();
    while (free_ != nullptr) {
        Entry* next = free_->prev;
        delete free_;
        free_ = next;
    }
}

// The index is consulted first, so a repeated key keeps both its place in the age order and its
// single index node.
void THashList::Add(std::int32_t key, void* value) {
    if (auto* existing = static_cast<Entry*>(index_.Find(key))) {
        existing->value = value;
        return;
    }
    Entry* entry = free_;
    if (entry != nullptr) {
        free_ = entry->prev;  // the free list links through prev
    } else {
        entry = new Entry;
    }
    *entry = Entry{key, value, newest_, nullptr};
    if (newest_ != nullptr) {
        newest_->next = entry;
    } else {
        oldest_ = entry;
    }
    newest_ = entry;
    index_.Add(key, entry);
}

void* THashList::Find(std::int32_t key) const {
    auto* entry = static_cast<Entry*>(index_.Find(key));
    return entry != nullptr ? entry->value : nullptr;
}

bool THashList::Contains(std::int32_t key) const {
    return index_.Contains(key);
}

bool THashList::SetValue(std::int32_t key, void* value) {
    auto* entry = static_cast<Entry*>(index_.Find(key));
    if (entry == nullptr) {
        return false;
    }
    entry->value = value;
    return true;
}

bool THashList::Remove(std::int32_t key) {
    auto* entry = static_cast<Entry*>(index_.Find(key));
    if (entry == nullptr) {
        return false;
    }
    // The index node goes back to the inner table's free list. The neighbours are then relinked,
    // with oldest_ or newest_ taking over when the entry sat at an end.
    index_.Remove(key);
    (entry->prev != nullptr ? entry->prev->next : oldest_) = entry->next;
    (entry->next != nullptr ? entry->next->prev : newest_) = entry->prev;
    // Keeps entry->next intact for a walk that is removing this entry; the
    // free list links through prev.
    entry->prev = free_;
    free_ = entry;
    return true;
}

// Each entry goes to the free list through prev, leaving next to continue the walk; the index is
// emptied separately.
void THashList::Clear() {
    Entry* entry = oldest_;
    while (entry != nullptr) {
        Entry* next = entry->next;
        entry->prev = free_;
        free_ = entry;
        entry = next;
    }
    oldest_ = newest_ = nullptr;
    index_.Clear();
}

// ---- TStringHash ------------------------------------------------------------

TStringHash::TStringHash(int bucketCount)
    : buckets_(static_cast<std::size_t>(std::max(bucketCount, 1)), nullptr) {}

TStringHash::~TStringHash() {
    Clear();
    DeleteFreeList(free_);
}

// Example: "ab" gives 0x61 after the first byte, then rotl(0x61, 2) = 0x184 xor 0x62 = 0x1E6
// (486), which is bucket 230 of 256.
std::uint32_t TStringHash::Hash(std::string_view key) {
    std::uint32_t h = 0;
    for (unsigned char byte : key) {
        h = ((h << 2) | (h >> 30)) ^ byte;
    }
    return h;
}

std::size_t TStringHash::BucketOf(std::string_view key) const {
    return Hash(key) % buckets_.size();
}

// The bucket is searched first; a new node goes to the head of its chain. A recycled node's string
// is reassigned rather than rebuilt.
void TStringHash::Add(std::string_view key, std::int32_t value) {
    Node*& head = buckets_[BucketOf(key)];
    for (Node* node = head; node != nullptr; node = node->next) {
        if (node->key == key) {
            node->value = value;
            return;
        }
    }
    Node* node = free_;
    if (node != nullptr) {
        free_ = node->next;
        node->key.assign(key);
    } else {
        node = new Node{std::string(key), 0, nullptr};
    }
    node->value = value;
    node->next = head;
    head = node;
    ++count_;
}

// -1 doubles as absent, so a stored -1 reads the same as a missing key.
std::int32_t TStringHash::ValueOf(std::string_view key) const {
    for (Node* node = buckets_[BucketOf(key)]; node != nullptr; node = node->next) {
        if (node->key == key) {
            return node->value;
        }
    }
    return -1;
}

// Walks by link pointer, so the matching node can be unlinked wherever it sits.
bool TStringHash::Remove(std::string_view key) {
    Node** slot = &buckets_[BucketOf(key)];
    while (*slot != nullptr) {
        Node* node = *slot;
        if (node->key == key) {
            *slot = node->next;
            node->next = free_;
            free_ = node;
            --count_;
            return true;
        }
        slot = &node->next;
    }
    return false;
}

void TStringHash::Clear() {
    ReturnChainsToFreeList(buckets_, free_);
    count_ = 0;
}

}  // namespace zov
