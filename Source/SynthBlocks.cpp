#include "SynthBlocks.h"

namespace
{
SineTable makeSineTable() noexcept
{
    SineTable table {};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = std::sin ((float) i * 6.2831855f * 0.00048828125f);
    return table;
}
} // namespace

const SineTable& sineTable() noexcept
{
    // A function-local static is built once, and safely when two threads ask first.
    static const SineTable table = makeSineTable();
    return table;
}
