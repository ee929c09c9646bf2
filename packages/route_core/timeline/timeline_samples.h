#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"
#include "route_core/model/geo_point.h"
#include "route_core/timeline/timeline_sample.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <vector>

namespace route_core {

// The samples of one timeline, kept small because a long route has millions of them: each
// stores only its position and flags; offsets on the interval's grid, the bearing and speed
// shared by a run of samples, and the effects' accuracy and lag (only once an effect set one)
// live beside them. Reading gives TimelineSample values; offsets increase.
class TimelineSamples {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TimelineSample;
        using difference_type = std::ptrdiff_t;
        using reference = TimelineSample;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const TimelineSamples* owner, std::size_t index) : owner_(owner), index_(index) {}

        TimelineSample operator*() const { return (*owner_)[index_]; }
        TimelineSample operator[](difference_type n) const { return (*owner_)[index_ + n]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++index_;
            return old;
        }
        const_iterator& operator--() {
            --index_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator old = *this;
            --index_;
            return old;
        }
        const_iterator& operator+=(difference_type n) {
            index_ += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            index_ -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        auto operator<=>(const const_iterator& other) const { return index_ <=> other.index_; }

    private:
        const TimelineSamples* owner_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = TimelineSample;
    using size_type = std::size_t;

    // Appends samples in order, touching each stored byte once.
    class Builder;

    TimelineSamples() = default;
    // Any samples, as tests and the effects make them; offsets must increase. Implicit, so a
    // list of samples still makes a timeline.
    TimelineSamples(const std::vector<TimelineSample>& samples);     // NOLINT(google-explicit-constructor)
    TimelineSamples(std::initializer_list<TimelineSample> samples);  // NOLINT(google-explicit-constructor)

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    TimelineSample operator[](std::size_t i) const;
    TimelineSample front() const { return (*this)[0]; }
    TimelineSample back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    Micros offset(std::size_t i) const {
        return i < regular_ ? Micros(static_cast<std::int64_t>(i) * interval_.count()) : offsets_[i - regular_];
    }
    // The first index whose offset is not below `offset`.
    std::size_t lowerBound(Micros offset) const;

    // Replaces one sample; its offset must stay what it is (throws StateError otherwise).
    void set(std::size_t i, const TimelineSample& sample);

    std::vector<TimelineSample> toVector() const;
    operator std::vector<TimelineSample>() const { return toVector(); }  // NOLINT: reads as the list it replaced

    // Stored bytes per sample, for the benchmark.
    std::size_t bytesPerSample() const;

    bool operator==(const TimelineSamples& other) const;
    friend bool operator==(const TimelineSamples& a, const std::vector<TimelineSample>& b);

private:
    static constexpr std::uint32_t kHasAltitude = 1;
    static constexpr std::uint32_t kNoFix = 2;
    struct Entry {
        double lat;
        double lng;
        double altitude;
        std::uint32_t motion;  // index into motions_
        std::uint32_t flags;
    };
    struct Motion {
        double bearing;
        double speed;
        bool operator==(const Motion&) const = default;
    };
    struct Effect {
        double accuracy = 5.0;
        Micros timeLag{0};
        bool operator==(const Effect&) const = default;
    };

    void append(Micros offset, double lat, double lng, const std::optional<double>& altitude, double bearing,
                double speed, bool noFix);
    template <class It>
    void appendAll(It first, It last);
    std::uint32_t motionFor(double bearing, double speed);
    Effect& effectAt(std::size_t i);

    std::vector<Entry> entries_;
    std::vector<Motion> motions_;
    Micros interval_{1'000'000};
    // Samples before this index sit on the grid; the rest keep their offsets in offsets_.
    std::size_t regular_ = 0;
    std::vector<Micros> offsets_;
    // Empty until an effect sets an accuracy or a lag, then one per sample.
    std::vector<Effect> effects_;
};

class TimelineSamples::Builder {
public:
    // `runs`: about how many runs of one bearing and speed follow (a path's segments and stops).
    explicit Builder(std::size_t expected, std::size_t runs = 1, Micros interval = Micros(1'000'000));
    void add(Micros offset, const GeoPoint& position, double bearing, double speed);
    TimelineSamples finish() &&;

private:
    TimelineSamples samples_;
};

}  // namespace route_core
