#pragma once

// Vector arithmetic on the points the appearance geometry draws.

#include <cmath>

#include "osmirapdf/build/specs.hpp"

namespace osmirapdf::build::point_math {

// The control distance of a quarter circle drawn as one cubic curve.
inline constexpr double kKappa = 0.55228475;

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(double k, Point a) { return {k * a.x, k * a.y}; }
inline Point operator-(Point a) { return {-a.x, -a.y}; }

inline double length(Point d) { return std::hypot(d.x, d.y); }
// Turned a quarter counter-clockwise.
inline Point perpendicular(Point d) { return {-d.y, d.x}; }

}  // namespace osmirapdf::build::point_math
