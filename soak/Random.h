#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

/// Random choices that come out the same for a seed on every machine and library: the
/// 64-bit Mersenne Twister is defined exactly by the standard, the distributions here are
/// written out (the library's own may differ between versions).
class Random {
public:
    explicit Random(std::uint64_t seed) : mEngine(seed) {}

    /// In [0, 1).
    double Unit() { return static_cast<double>(mEngine() >> 11) * (1.0 / 9007199254740992.0); }
    /// In [low, high).
    double Between(double low, double high) { return low + (high - low) * Unit(); }
    /// In [low, high], whole.
    int Whole(int low, int high) {
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<int>(mEngine() % span);
    }
    bool Chance(double probability) { return Unit() < probability; }
    /// Waiting times of events that come at random at this mean.
    double Exponential(double mean) { return -mean * std::log(1.0 - Unit()); }
    /// An index chosen in proportion to `weights`.
    std::size_t Weighted(const std::vector<double>& weights) {
        double total = 0;
        for (const double weight : weights) total += weight;
        double pick = Unit() * total;
        for (std::size_t index = 0; index < weights.size(); ++index) {
            if (pick < weights[index]) return index;
            pick -= weights[index];
        }
        return weights.size() - 1;
    }
    template <typename Items>
    const typename Items::value_type& Pick(const Items& items) {
        return items[static_cast<std::size_t>(Whole(0, static_cast<int>(items.size()) - 1))];
    }

private:
    std::mt19937_64 mEngine;
};
