#pragma once

#include <algorithm>
#include <array>
#include <optional>

namespace velmora {

// The heights a widget worked out for the last few widths it was asked about. A layout
// asks for the same widths again and again, and each answer lays the widget's text out
// anew; the owner clears the cache whenever what the height depends on changes.
class HeightCache {
public:
    std::optional<int> find(int width) const
    {
        for (int i = 0; i < count_; ++i) {
            if (widths_[std::size_t(i)] == width)
                return heights_[std::size_t(i)];
        }
        return std::nullopt;
    }

    int store(int width, int height)
    {
        const auto slot = std::size_t(next_);
        next_ = (next_ + 1) % kSlots;
        count_ = std::max(count_, int(slot) + 1);
        widths_[slot] = width;
        heights_[slot] = height;
        return height;
    }

    void clear()
    {
        count_ = 0;
        next_ = 0;
    }

private:
    static constexpr int kSlots = 4;
    int count_ = 0;
    int next_ = 0;
    std::array<int, kSlots> widths_ {};
    std::array<int, kSlots> heights_ {};
};

} // namespace velmora
