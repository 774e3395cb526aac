#pragma once
// Encoding side of the IMC level Huffman tables.

#include <cstdint>

namespace zov::imc {

struct HuffmanCode {
    std::uint32_t bits = 0;  // right-aligned code, sent most significant bit first
    int length = 0;          // 0 = symbol not in this table
};

// Code of a level symbol (0..17) in table `table` (0..3) of table set `set` (0..3).
const HuffmanCode& LevelHuffman(int set, int table, int symbol);

}  // namespace zov::imc
