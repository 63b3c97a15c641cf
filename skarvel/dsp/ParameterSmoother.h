#pragma once

namespace tolvane::skarvel
{
// One-pole glide of a control value; ends exactly on its target.
class ParameterSmoother
{
public:
    void prepare(double sampleRate, float timeMs);
    void setTimeMs(float timeMs);
    void reset(float value);
    void setTarget(float value);
    float next();

    // True while next() keeps returning the target without moving.
    bool isSettled() const noexcept { return coeff <= 0.0f || current == target; }

    double sampleRate = 48000.0;
    float timeMs = 0.0f;
    float coeff = 0.0f;
    float current = 0.0f;
    float target = 0.0f;

private:
    void updateCoefficient_();
    float sanitize_(float value, float fallback) const;
};
} // namespace tolvane::skarvel
