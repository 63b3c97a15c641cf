#include "GainStage.h"

#include <cmath>

namespace tolvane::skarvel
{
void GainStage::prepare()
{
    // Entry i is the gain of kMinDb + i steps, the level rounded once (a
    // fused multiply-add) and the gain taken in double.
    constexpr float kStepDb = (Table::kMaxDb - Table::kMinDb) / static_cast<float>(Table::kSize - 1);
    for (int i = 0; i < Table::kSize; ++i)
    {
        const float db = std::fma(static_cast<float>(i), kStepDb, Table::kMinDb);
        table[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0));
    }
    wideLookups = Table::wideAvailable();
}

float GainStage::exactGain(float db)
{
    const double x = numeric::isFinite(db) ? static_cast<double>(db) : 0.0;
    return static_cast<float>(std::pow(10.0, x / 20.0));
}

} // namespace tolvane::skarvel
