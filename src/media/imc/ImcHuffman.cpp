/*
 * Builds the encoder's view of the level Huffman tables once, turning the canonical (length,
 * symbol) lists of every table set into a code for each symbol so that LevelHuffman is a plain
 * array lookup.
 */
#include "media/imc/ImcHuffman.h"

#include "media/imc/ImcTables.h"

namespace zov::imc {
namespace {

struct LevelCodeBook {
    HuffmanCode code[4][4][18];

    LevelCodeBook() {
        for (int set = 0; set < 4; set++) {
            for (int table = 0; table < 4; table++) {
                // Canonical assignment in table order over a 32-bit left-aligned counter.
                std::uint64_t next = 0;
                for (int e = 0; e < kLevelTableSize[set]; e++) {
                    const int length = kLevelCodeLength[set][table][e];
                    const int symbol = kLevelCodeSymbol[set][table][e];
                    // The top `length` bits of the counter are the code: with lengths 1 then 2,
                    // the first entry gets 0 ("0"), the counter moves to 2^31, and the second gets
                    // 2^31 >> 30 = 2 ("10"). Symbols a table never lists (17 in sets 0 and 1) keep
                    // length 0.
                    code[set][table][symbol] = {static_cast<std::uint32_t>(next >> (32 - length)),
                                                length};
                    next += std::uint64_t{1} << (32 - length);
                }
            }
        }
    }
};

}  // namespace

const HuffmanCode& LevelHuffman(int set, int table, int symbol) {
    // Built on first use; the language makes this function-local static initialisation happen
    // once, even across threads.
    static const LevelCodeBook book;
    return book.code[set][table][symbol];
}

}  // namespace zov::imc
