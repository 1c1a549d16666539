#pragma once

// A list of flat records (members of std::string, bool and std::int64_t only, listed in the
// record's kFields) kept packed in blocks of bytes, so that a record costs what its text costs
// rather than the size of its struct: a workspace of thousands of projects named in a few
// letters is not held at 160 bytes a project.
//
// A record packs as a mask of its members that are not empty (a bit each, in kFields order),
// then each of those in turn: a string as its length (a varint) and its bytes, a number as a
// zigzag varint; a true bool is its bit alone. That is never longer than the record's JSON
// text, however it is written ("{}" for the empty record, escapes unescaped, null items).
//
// Reading gives records by value: list[i], or an iteration that unpacks each in turn into one
// record it holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

template <class Record>
class PackedList {
 public:
  // The bytes of the member mask.
  static constexpr std::size_t kMaskBytes = (std::tuple_size_v<decltype(Record::kFields)> + 7) / 8;
  // The largest block made while the list grows on its own; a larger record gets one of its
  // own size.
  static constexpr std::size_t kLargestBlock = 64 * 1024;

  PackedList() = default;
  PackedList(std::initializer_list<Record> records) {
    for (const Record& record : records) push_back(record);
  }
  PackedList(const PackedList& other) { *this = other; }
  PackedList& operator=(const PackedList& other) {
    if (this == &other) return *this;
    clear();
    reserve(other.size());
    for (const Record& record : other) push_back(record);
    return *this;
  }
  PackedList(PackedList&&) noexcept = default;
  PackedList& operator=(PackedList&&) noexcept = default;

  std::size_t size() const { return m_records.size(); }
  bool empty() const { return m_records.empty(); }

  // The record at `index`, unpacked.
  Record operator[](std::size_t index) const {
    Record record{};
    unpack(index, record);
    return record;
  }
  // Unpacks the record at `index` into `out`, every member of it replaced.
  void unpack(std::size_t index, Record& out) const { unpackFrom(m_records[index], out); }

  // Room for `count` records in all, without the room their bytes take.
  void reserve(std::size_t count) { m_records.reserve(count); }
  std::size_t capacity() const { return m_records.capacity(); }

  // The bytes `record` packs into.
  static std::size_t packedSize(const Record& record) {
    std::size_t bytes = kMaskBytes;
    std::apply(
        [&](const auto&... fields) { ((bytes += memberSize(record.*(fields.member))), ...); },
        Record::kFields);
    return bytes;
  }
  // Whether a record of `bytes` packed bytes fits in the block being filled.
  bool fits(std::size_t bytes) const { return bytes <= m_room; }
  // Starts a new block of `bytes` to fill; the room left in the last one is given up.
  void addBlock(std::size_t bytes) {
    m_blocks.push_back({std::make_unique_for_overwrite<char[]>(bytes), bytes});
    m_free = m_blocks.back().bytes.get();
    m_room = bytes;
  }
  // The heap the blocks hold.
  std::size_t blockBytes() const {
    std::size_t bytes = 0;
    for (const Block& block : m_blocks) bytes += block.size;
    return bytes;
  }

  // Packs `record` at the end, in a new block (twice the last, up to kLargestBlock) when the
  // one being filled lacks room.
  void push_back(const Record& record) {
    const std::size_t bytes = packedSize(record);
    if (!fits(bytes)) {
      const std::size_t last = m_blocks.empty() ? 0 : m_blocks.back().size;
      addBlock(std::max(bytes, std::clamp<std::size_t>(2 * last, 256, kLargestBlock)));
    }
    char* at = m_free;
    m_records.push_back(at);
    m_free += bytes;
    m_room -= bytes;
    unsigned char mask[kMaskBytes] = {};
    char* next = at + kMaskBytes;
    std::size_t bit = 0;
    std::apply(
        [&](const auto&... fields) { ((pack(record.*(fields.member), mask, bit++, next)), ...); },
        Record::kFields);
    std::memcpy(at, mask, kMaskBytes);
  }

  // Keeps only the records `keep` says to keep; their bytes stay where they are.
  template <class Keep>
  void keepIf(Keep keep) {
    Record record{};
    std::erase_if(m_records, [&](const char* at) {
      unpackFrom(at, record);
      return !keep(record);
    });
  }

  // Hands each record in turn to `use`, then forgets them all, giving back each block once
  // every record in it has been handed over.
  template <class Use>
  void drain(Use use) {
    Record record{};
    std::size_t block = 0;
    for (const char* at : m_records) {
      while (block < m_blocks.size() && !inBlock(m_blocks[block], at)) {
        m_blocks[block++] = Block{};
      }
      unpackFrom(at, record);
      use(record);
    }
    clear();
  }

  void clear() {
    std::vector<const char*>().swap(m_records);
    std::vector<Block>().swap(m_blocks);
    m_free = nullptr;
    m_room = 0;
  }

  // Iterates the records, each unpacked into the one record the iterator holds.
  class Iterator {
   public:
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using reference = const Record&;
    using iterator_category = std::input_iterator_tag;

    Iterator() = default;
    Iterator(const PackedList* list, std::size_t index) : m_list(list), m_index(index) {}
    Iterator(const Iterator& other) : m_list(other.m_list), m_index(other.m_index) {}
    Iterator& operator=(const Iterator& other) {
      m_list = other.m_list;
      m_index = other.m_index;
      m_unpacked = false;
      return *this;
    }

    const Record& operator*() const {
      if (!m_unpacked) {
        m_list->unpack(m_index, m_record);
        m_unpacked = true;
      }
      return m_record;
    }
    const Record* operator->() const { return &**this; }
    Iterator& operator++() {
      ++m_index;
      m_unpacked = false;
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(const Iterator& other) const { return m_index == other.m_index; }

   private:
    const PackedList* m_list = nullptr;
    std::size_t m_index = 0;
    mutable Record m_record{};
    mutable bool m_unpacked = false;
  };

  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };

  static bool inBlock(const Block& block, const char* at) {
    return block.bytes != nullptr && at >= block.bytes.get() && at < block.bytes.get() + block.size;
  }

  static std::size_t varintSize(std::uint64_t value) {
    std::size_t bytes = 1;
    while (value >= 0x80) {
      value >>= 7;
      ++bytes;
    }
    return bytes;
  }
  static void putVarint(std::uint64_t value, char*& at) {
    while (value >= 0x80) {
      *at++ = static_cast<char>((value & 0x7f) | 0x80);
      value >>= 7;
    }
    *at++ = static_cast<char>(value);
  }
  static std::uint64_t takeVarint(const char*& at) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(*at++);
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
  }
  static std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
  }
  static std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
  }

  static std::size_t memberSize(const std::string& value) {
    return value.empty() ? 0 : varintSize(value.size()) + value.size();
  }
  static std::size_t memberSize(bool) { return 0; }
  static std::size_t memberSize(std::int64_t value) {
    return value == 0 ? 0 : varintSize(zigzag(value));
  }

  static void setBit(unsigned char* mask, std::size_t bit) {
    mask[bit / 8] = static_cast<unsigned char>(unsigned{mask[bit / 8]} | (1u << (bit % 8)));
  }
  static bool hasBit(const char* mask, std::size_t bit) {
    return ((unsigned{static_cast<unsigned char>(mask[bit / 8])} >> (bit % 8)) & 1u) != 0;
  }

  static void pack(const std::string& value, unsigned char* mask, std::size_t bit, char*& at) {
    if (value.empty()) return;
    setBit(mask, bit);
    putVarint(value.size(), at);
    std::memcpy(at, value.data(), value.size());
    at += value.size();
  }
  static void pack(bool value, unsigned char* mask, std::size_t bit, char*&) {
    if (value) setBit(mask, bit);
  }
  static void pack(std::int64_t value, unsigned char* mask, std::size_t bit, char*& at) {
    if (value == 0) return;
    setBit(mask, bit);
    putVarint(zigzag(value), at);
  }

  static void unpackMember(std::string& out, bool present, const char*& at) {
    if (!present) {
      out.clear();
      return;
    }
    const auto length = static_cast<std::size_t>(takeVarint(at));
    out.assign(at, length);
    at += length;
  }
  static void unpackMember(bool& out, bool present, const char*&) { out = present; }
  static void unpackMember(std::int64_t& out, bool present, const char*& at) {
    out = present ? unzigzag(takeVarint(at)) : 0;
  }

  static void unpackFrom(const char* at, Record& out) {
    const char* mask = at;
    const char* next = at + kMaskBytes;
    std::size_t bit = 0;
    std::apply(
        [&](const auto&... fields) {
          ((unpackMember(out.*(fields.member), hasBit(mask, bit++), next)), ...);
        },
        Record::kFields);
  }

  std::vector<const char*> m_records;  // where each record starts, in order
  std::vector<Block> m_blocks;
  char* m_free = nullptr;  // the next byte to fill in the last block
  std::size_t m_room = 0;  // the bytes left there
};
