// Fixed-size vectors of 2, 3 or 4 scalars, their free helpers, and the kernel-wide constants.
// Every point, direction and homogeneous control point of the kernel is one of these. The helpers
// form their sums left to right and divide where the geometry expects a division, so results are
// bit-reproducible (the build forbids fused multiply-adds).
#pragma once

#include <cmath>

namespace zintrel {

template <class T>
struct Vec2 {
    T x{}, y{};

    constexpr Vec2() = default;
    constexpr Vec2(T x_, T y_) : x(x_), y(y_) {}
    constexpr explicit Vec2(T repeated) : x(repeated), y(repeated) {}

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
    friend constexpr Vec2 operator/(Vec2 a, Vec2 b) { return {a.x / b.x, a.y / b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, T s) { return {a.x * s, a.y * s}; }
    friend constexpr Vec2 operator*(T s, Vec2 a) { return {s * a.x, s * a.y}; }
    friend constexpr Vec2 operator/(Vec2 a, T s) { return {a.x / s, a.y / s}; }
    friend constexpr Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
    constexpr Vec2& operator+=(Vec2 o) { return *this = *this + o; }
    constexpr Vec2& operator-=(Vec2 o) { return *this = *this - o; }
    constexpr Vec2& operator*=(T s) { return *this = *this * s; }
    constexpr Vec2& operator/=(T s) { return *this = *this / s; }
    constexpr T& operator[](int i) { return i == 0 ? x : y; }
    constexpr T operator[](int i) const { return i == 0 ? x : y; }
    bool operator==(const Vec2&) const = default;
};

template <class T>
struct Vec3 {
    T x{}, y{}, z{};

    constexpr Vec3() = default;
    constexpr Vec3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    constexpr explicit Vec3(T repeated) : x(repeated), y(repeated), z(repeated) {}

    friend constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    friend constexpr Vec3 operator/(Vec3 a, Vec3 b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
    friend constexpr Vec3 operator*(Vec3 a, T s) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr Vec3 operator*(T s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
    friend constexpr Vec3 operator/(Vec3 a, T s) { return {a.x / s, a.y / s, a.z / s}; }
    friend constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
    constexpr Vec3& operator+=(Vec3 o) { return *this = *this + o; }
    constexpr Vec3& operator-=(Vec3 o) { return *this = *this - o; }
    constexpr Vec3& operator*=(T s) { return *this = *this * s; }
    constexpr Vec3& operator/=(T s) { return *this = *this / s; }
    constexpr T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr T operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    bool operator==(const Vec3&) const = default;
};

template <class T>
struct Vec4 {
    T x{}, y{}, z{}, w{};

    constexpr Vec4() = default;
    constexpr Vec4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr explicit Vec4(T repeated) : x(repeated), y(repeated), z(repeated), w(repeated) {}

    friend constexpr Vec4 operator+(Vec4 a, Vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
    friend constexpr Vec4 operator-(Vec4 a, Vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
    friend constexpr Vec4 operator*(Vec4 a, Vec4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
    friend constexpr Vec4 operator/(Vec4 a, Vec4 b) { return {a.x / b.x, a.y / b.y, a.z / b.z, a.w / b.w}; }
    friend constexpr Vec4 operator*(Vec4 a, T s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
    friend constexpr Vec4 operator*(T s, Vec4 a) { return {s * a.x, s * a.y, s * a.z, s * a.w}; }
    friend constexpr Vec4 operator/(Vec4 a, T s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }
    friend constexpr Vec4 operator-(Vec4 a) { return {-a.x, -a.y, -a.z, -a.w}; }
    constexpr Vec4& operator+=(Vec4 o) { return *this = *this + o; }
    constexpr Vec4& operator-=(Vec4 o) { return *this = *this - o; }
    constexpr Vec4& operator*=(T s) { return *this = *this * s; }
    constexpr Vec4& operator/=(T s) { return *this = *this / s; }
    constexpr T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr T operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    bool operator==(const Vec4&) const = default;
};

using Vec2d = Vec2<double>;
using Vec3d = Vec3<double>;
using Vec4d = Vec4<double>;
using Vec2f = Vec2<float>;
using Vec3f = Vec3<float>;
using Vec4f = Vec4<float>;

// (x·x + y·y) [+ z·z], summed left to right.
template <class T>
constexpr T lengthSquared(Vec2<T> v) {
    return v.x * v.x + v.y * v.y;
}
template <class T>
constexpr T lengthSquared(Vec3<T> v) {
    return (v.x * v.x + v.y * v.y) + v.z * v.z;
}
template <class T>
T length(Vec2<T> v) {
    return std::sqrt(lengthSquared(v));
}
template <class T>
T length(Vec3<T> v) {
    return std::sqrt(lengthSquared(v));
}
template <class T>
constexpr T dot(Vec2<T> a, Vec2<T> b) {
    return a.x * b.x + a.y * b.y;
}
template <class T>
constexpr T dot(Vec3<T> a, Vec3<T> b) {
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}
template <class T>
constexpr Vec3<T> cross(Vec3<T> a, Vec3<T> b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Unit vector, or the zero vector when the length is zero, underflows or is not a number.
// Divides each component (not a multiplication by the reciprocal) so results match bit for bit.
template <class T>
Vec2<T> normalize(Vec2<T> v) {
    const T len = length(v);
    if (!(len > T(0))) return {};
    return {v.x / len, v.y / len};
}
template <class T>
Vec3<T> normalize(Vec3<T> v) {
    const T len = length(v);
    if (!(len > T(0))) return {};
    return {v.x / len, v.y / len, v.z / len};
}

// Multiplies by the reciprocal length without any test: a zero vector gives NaN components.
template <class T>
Vec3<T> normalizeAssumingNonZero(Vec3<T> v) {
    const T inv = T(1) / length(v);
    return {v.x * inv, v.y * inv, v.z * inv};
}

// True when every component is a finite number.
template <class T>
bool isFinite(Vec3<T> v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The default geometric tolerance of the kernel, in model units (and parameter units where a
// parameter is compared).
inline constexpr double globalTolerance = 1e-9;

}  // namespace zintrel
