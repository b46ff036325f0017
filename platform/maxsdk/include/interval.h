// Time and validity intervals. An interval is empty when its start lies
// after its end; NEVER is the empty interval, FOREVER the whole time line.
#pragma once

#include "maxtypes.h"

#include <climits>

constexpr TimeValue TIME_NegInfinity = INT_MIN;
constexpr TimeValue TIME_PosInfinity = INT_MAX;

class Interval {
public:
    constexpr Interval() = default; // empty
    constexpr Interval(TimeValue start, TimeValue end) : start_(start), end_(end) {}
    constexpr TimeValue Start() const { return start_; }
    constexpr TimeValue End() const { return end_; }
    // The second test catches the default value, whose equal bounds pass the first; an instant at
    // TIME_NegInfinity therefore counts as empty too.
    constexpr bool Empty() const { return start_ > end_ || (start_ == TIME_NegInfinity && end_ == TIME_NegInfinity); }
    constexpr bool InInterval(TimeValue t) const { return !Empty() && t >= start_ && t <= end_; }
    void SetInfinite() { *this = Interval(TIME_NegInfinity, TIME_PosInfinity); }
    void SetEmpty() { *this = Interval(); }
    void SetInstant(TimeValue t) { *this = Interval(t, t); }
    // Intersection.
    Interval& operator&=(const Interval& other)
    {
        if (Empty() || other.Empty()) {
            SetEmpty();
        } else {
            // The later start and the earlier end: 0..10 with 5..20 gives 5..10, and 0..10 with
            // 10..20 leaves the instant 10.
            start_ = start_ > other.start_ ? start_ : other.start_;
            end_ = end_ < other.end_ ? end_ : other.end_;
            // Disjoint operands cross over: 0..10 with 20..30 gives 20..10, which is replaced by
            // the default empty form.
            if (start_ > end_) {
                SetEmpty();
            }
        }
        return *this;
    }
    constexpr bool operator==(const Interval& other) const
    {
        // Empty intervals are equal whatever their bounds, so 5..3 equals NEVER.
        return (Empty() && other.Empty()) || (start_ == other.start_ && end_ == other.end_);
    }

private:
    TimeValue start_ = TIME_NegInfinity;
    TimeValue end_ = TIME_NegInfinity;
};

inline constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
// Keeps the default bounds, so InInterval answers false even for TIME_NegInfinity.
inline constexpr Interval NEVER;
