#include "synth/SynthBlocks.h"

namespace
{
SineTable makeSineTable() noexcept
{
    SineTable table {};
    for (size_t i = 0; i < table.values.size(); ++i)
        table.values[i] = std::sin ((float) i * 6.2831855f * 0.00048828125f);
    for (size_t j = 0; j < table.steps.size(); ++j)
        table.steps[j] = { table.values[j], table.values[j + 1] - table.values[j] };
    return table;
}
} // namespace

const SineTable& sineTable() noexcept
{
    // A function-local static is built once, and safely when two threads ask first.
    static const SineTable table = makeSineTable();
    return table;
}
