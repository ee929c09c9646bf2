/*
 * Packs samples into parallel arrays and rebuilds each one when it is read. Samples enter through
 * append, which counts an offset on the interval's grid instead of storing it and lets neighbours
 * share one bearing and speed; operator[] joins the pieces again, and toVector and the comparisons
 * read through it. An index means the same sample in entries_ and, once filled, in effects_, so
 * the two must grow together. lowerBound depends on the offsets having been added in increasing
 * order.
 */
#include "route_core/timeline/timeline_samples.h"

#include "foundation/core/errors.h"

#include <algorithm>

namespace route_core {

TimelineSamples::Builder::Builder(std::size_t expected, std::size_t runs, Micros interval) {
    samples_.interval_ = interval;
    samples_.entries_.reserve(expected);
    // A sample adds at most one motion, so more room than `expected` could not be used.
    samples_.motions_.reserve(std::min(runs, expected));
}

void TimelineSamples::Builder::add(Micros offset, const GeoPoint& position, double bearing, double speed) {
    samples_.append(offset, position.lat, position.lng, position.altitude, bearing, speed, false);
}

TimelineSamples TimelineSamples::Builder::finish() && { return std::move(samples_); }

template <class It>
void TimelineSamples::appendAll(It first, It last) {
    entries_.reserve(static_cast<std::size_t>(last - first));
    for (std::size_t i = 0; first != last; ++first, ++i) {
        const TimelineSample& s = *first;
        append(s.offset, s.lat, s.lng, s.altitude, s.bearing, s.speed, s.noFix);
        // Both constructors start from an empty object, so i is also the index in entries_. The
        // first sample with another accuracy or a lag brings effects_ into use; from then on
        // append adds a default for each later one.
        if (s.accuracy != 5.0 || s.timeLag != Micros(0)) effectAt(i) = Effect{s.accuracy, s.timeLag};
    }
}

TimelineSamples::TimelineSamples(const std::vector<TimelineSample>& samples) {
    appendAll(samples.begin(), samples.end());
}

TimelineSamples::TimelineSamples(std::initializer_list<TimelineSample> samples) {
    appendAll(samples.begin(), samples.end());
}

std::uint32_t TimelineSamples::motionFor(double bearing, double speed) {
    const Motion m{bearing, speed};
    // Only the last motion is compared, so an equal one further back is stored again: A, A, B, A
    // gives three motions and the indices 0, 0, 1, 2.
    if (motions_.empty() || !(motions_.back() == m)) motions_.push_back(m);
    return static_cast<std::uint32_t>(motions_.size() - 1);
}

void TimelineSamples::append(Micros offset, double lat, double lng, const std::optional<double>& altitude,
                             double bearing, double speed, bool noFix) {
    // On the grid until the first sample that is not; from there on every offset is kept.
    if (offsets_.empty() && offset.count() == static_cast<std::int64_t>(regular_) * interval_.count()) {
        ++regular_;
    } else {
        // At a 1 s interval the offsets 0, 1, 2.5 and 3 s leave regular_ at 2 and store 2.5 and 3
        // s. The last is stored although it is a whole second, because offset(i) reads everything
        // from regular_ onwards as offsets_[i - regular_].
        offsets_.push_back(offset);
    }
    std::uint32_t flags = noFix ? kNoFix : 0;
    if (altitude) flags |= kHasAltitude;
    entries_.push_back(Entry{lat, lng, altitude.value_or(0.0), motionFor(bearing, speed), flags});
    // Keeps effects_ as long as entries_ once it is in use; while empty it stands for 5 m and no
    // lag everywhere.
    if (!effects_.empty()) effects_.emplace_back();
}

TimelineSamples::Effect& TimelineSamples::effectAt(std::size_t i) {
    // The entry must already exist: the resize then covers i and gives the other samples the
    // defaults.
    if (effects_.empty()) effects_.resize(entries_.size());
    return effects_[i];
}

TimelineSample TimelineSamples::operator[](std::size_t i) const {
    const Entry& e = entries_[i];
    const Motion& m = motions_[e.motion];
    TimelineSample s;
    s.offset = offset(i);
    s.lat = e.lat;
    s.lng = e.lng;
    // A missing altitude is stored as 0.0, so only the flag tells it from a real altitude of 0 m.
    if (e.flags & kHasAltitude) s.altitude = e.altitude;
    s.bearing = m.bearing;
    s.speed = m.speed;
    s.noFix = (e.flags & kNoFix) != 0;
    if (!effects_.empty()) {
        s.accuracy = effects_[i].accuracy;
        s.timeLag = effects_[i].timeLag;
    }
    return s;
}

// Binary search that narrows [lo, hi): offsets before lo are below `at`, those from hi on are not.
// For 0, 1 and 2.5 s, `at` = 2 s gives index 2; when every offset is below, the result is size().
std::size_t TimelineSamples::lowerBound(Micros at) const {
    std::size_t lo = 0, hi = size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (offset(mid) < at) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

void TimelineSamples::set(std::size_t i, const TimelineSample& s) {
    // An offset on the grid is implied by the index and has no place to be changed, and moving one
    // could break the order lowerBound needs.
    if (s.offset != offset(i)) throw StateError(QStringLiteral("A timeline sample keeps its offset"));
    Entry& e = entries_[i];
    e.lat = s.lat;
    e.lng = s.lng;
    e.altitude = s.altitude.value_or(0.0);
    e.flags = (s.noFix ? kNoFix : 0) | (s.altitude ? kHasAltitude : 0);
    const Motion& m = motions_[e.motion];
    // Other samples may share the old motion, so it is left alone and this entry is pointed at
    // another. motionFor can grow the array and move it, so m must not be used after this call.
    if (!(m == Motion{s.bearing, s.speed})) e.motion = motionFor(s.bearing, s.speed);
    // Once effects_ is in use, plain values are written too; otherwise an earlier effect on this
    // sample would remain.
    if (!effects_.empty() || s.accuracy != 5.0 || s.timeLag != Micros(0)) effectAt(i) = Effect{s.accuracy, s.timeLag};
}

std::vector<TimelineSample> TimelineSamples::toVector() const {
    std::vector<TimelineSample> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
    return out;
}

std::size_t TimelineSamples::bytesPerSample() const {
    if (empty()) return 0;
    // Counts capacity rather than size, so reserved but unused room is included.
    const std::size_t total = entries_.capacity() * sizeof(Entry) + motions_.capacity() * sizeof(Motion) +
                              offsets_.capacity() * sizeof(Micros) + effects_.capacity() * sizeof(Effect);
    return total / size();
}

bool TimelineSamples::operator==(const TimelineSamples& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
        // Compares the rebuilt values, so two timelines can be equal although they split their
        // motions or grid offsets differently.
        if (!((*this)[i] == other[i])) return false;
    }
    return true;
}

bool operator==(const TimelineSamples& a, const std::vector<TimelineSample>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

}  // namespace route_core
