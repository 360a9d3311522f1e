/*
 * Gives four-lane float, mask and wrapping 32-bit integer values one set of free functions with
 * two bodies chosen at compile time: SSE2 intrinsics when CZ_FLOAT4_SSE2 is 1, otherwise plain
 * arrays looped through the lanes helper. CZ_FLOAT4_SSE2 may be defined beforehand to force either
 * body. Comparisons yield a Mask4, which feeds select, andNot, bitsOf and decrementWhere. A Mask4
 * holds bit patterns in one body and bools in the other, so outside code should go through these
 * functions rather than read .v.
 */
#pragma once

// Four single-precision lanes, so four voices render side by side. Every operation is
// the IEEE operation of each lane, so a lane computes bit for bit what one voice
// would alone. SSE2 on x86-64, four plain floats elsewhere.

#include <cstdint>

#ifndef CZ_FLOAT4_SSE2
 #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  // x86-64 always has SSE2, and MSVC sets _M_IX86_FP to 2 or more when 32-bit code is built with
  // SSE2 enabled.
  #define CZ_FLOAT4_SSE2 1
 #else
  // Any other target, or a 32-bit x86 build without SSE2, takes the scalar body below.
  #define CZ_FLOAT4_SSE2 0
 #endif
#endif

#if CZ_FLOAT4_SSE2
 #include <emmintrin.h>
#else
 #include <cmath>
 #include <cstring>
#endif

#if CZ_FLOAT4_SSE2

// Comparisons give all-ones or all-zeros lanes, so select can mask float bits with AND and
// decrementWhere can add a true lane as the integer -1.
struct Mask4 { __m128 v; };   // each lane all ones (true) or all zeros
struct Float4 { __m128 v; };
struct Int4 { __m128i v; };  // 32-bit integer lanes, wrapping

inline Float4 float4 (float x) noexcept { return { _mm_set1_ps (x) }; }
// _mm_setr_ps puts a in lane 0 and d in lane 3, the order in which store4 writes them to memory.
inline Float4 float4 (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
// Unaligned load of p[0] to p[3], so p needs no 16-byte alignment; the same holds for store4.
inline Float4 load4 (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
inline void store4 (float* p, Float4 x) noexcept { _mm_storeu_ps (p, x.v); }

inline Float4 operator+ (Float4 a, Float4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline Float4 operator- (Float4 a, Float4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline Float4 operator* (Float4 a, Float4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline Float4 operator/ (Float4 a, Float4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

// These SSE2 comparisons are ordered, so a lane holding NaN compares false, as the scalar body's
// <, > and >= do.
inline Mask4 operator< (Float4 a, Float4 b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
inline Mask4 operator> (Float4 a, Float4 b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
inline Mask4 operator>= (Float4 a, Float4 b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }
inline Mask4 operator| (Mask4 a, Mask4 b) noexcept { return { _mm_or_ps (a.v, b.v) }; }
inline Mask4 operator& (Mask4 a, Mask4 b) noexcept { return { _mm_and_ps (a.v, b.v) }; }
/** a and not b. */
inline Mask4 andNot (Mask4 a, Mask4 b) noexcept { return { _mm_andnot_ps (b.v, a.v) }; }

/** Lane i of the result is a's when the mask's lane i is true, else b's. */
inline Float4 select (Mask4 m, Float4 a, Float4 b) noexcept
{
    // Computes (m AND a) OR (NOT m AND b) per bit, which picks whole lanes only because each mask
    // lane is all ones or all zeros.
    return { _mm_or_ps (_mm_and_ps (m.v, a.v), _mm_andnot_ps (m.v, b.v)) };
}

/** Bit i set when lane i is true. */
inline int bitsOf (Mask4 m) noexcept { return _mm_movemask_ps (m.v); }

/** std::min (a, b) and std::max (a, b) lane by lane, ties and NaNs included. */
inline Float4 minOf (Float4 a, Float4 b) noexcept { return { _mm_min_ps (b.v, a.v) }; }
// _mm_min_ps and _mm_max_ps return their second operand when the lanes are equal (such as 0 and
// -0) or either is NaN. Passing b first therefore returns a in those cases, as std::min (a, b) and
// std::max (a, b) do.
inline Float4 maxOf (Float4 a, Float4 b) noexcept { return { _mm_max_ps (b.v, a.v) }; }
// -0.0f has only the sign bit set, so andnot clears just that bit: -0.5 becomes 0.5, -0 becomes 0,
// and a NaN stays NaN.
inline Float4 absOf (Float4 a) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }

inline Int4 int4 (int32_t x) noexcept { return { _mm_set1_epi32 (x) }; }
inline Int4 int4 (int32_t a, int32_t b, int32_t c, int32_t d) noexcept { return { _mm_setr_epi32 (a, b, c, d) }; }
inline void store4 (int32_t* p, Int4 x) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), x.v); }
// Lanes wrap in two's complement: 2147483647 + 1 gives -2147483648.
inline Int4 operator+ (Int4 a, Int4 b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
inline Int4 operator- (Int4 a, Int4 b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
inline Int4 operator& (Int4 a, Int4 b) noexcept { return { _mm_and_si128 (a.v, b.v) }; }
// The integer compare yields all-ones or all-zeros lanes, reinterpreted bit for bit as a float
// mask so select and bitsOf accept it.
inline Mask4 operator== (Int4 a, Int4 b) noexcept { return { _mm_castsi128_ps (_mm_cmpeq_epi32 (a.v, b.v)) }; }
// A signed comparison: -1 is less than 0 here.
inline Mask4 operator> (Int4 a, Int4 b) noexcept { return { _mm_castsi128_ps (_mm_cmpgt_epi32 (a.v, b.v)) }; }

inline Int4 operator^ (Int4 a, Int4 b) noexcept { return { _mm_xor_si128 (a.v, b.v) }; }
template <int bits> inline Int4 shiftLeft (Int4 a) noexcept { return { _mm_slli_epi32 (a.v, bits) }; }
// Zeros fill from the top, so -1 shifted right by 28 gives 15, not -1.
template <int bits> inline Int4 shiftRight (Int4 a) noexcept { return { _mm_srli_epi32 (a.v, bits) }; } // logical

inline Int4 select (Mask4 m, Int4 a, Int4 b) noexcept
{
    // A cast, not a conversion: the mask's bits are reused as integer lanes.
    const __m128i mi = _mm_castps_si128 (m.v);
    return { _mm_or_si128 (_mm_and_si128 (mi, a.v), _mm_andnot_si128 (mi, b.v)) };
}

/** Adds -1 in the lanes where the mask is true. */
inline Int4 decrementWhere (Int4 a, Mask4 m) noexcept { return { _mm_add_epi32 (a.v, _mm_castps_si128 (m.v)) }; }

/** (int) x and (float) i lane by lane. */
inline Int4 truncate (Float4 x) noexcept { return { _mm_cvttps_epi32 (x.v) }; }
// Exact for magnitudes up to 2^24; larger integers round to a nearby float.
inline Float4 toFloat (Int4 i) noexcept { return { _mm_cvtepi32_ps (i.v) }; }

/** Lane i of first and second are p[i][0] and p[i][1]. */
inline void loadPairs (const float* const* p, Float4& first, Float4& second) noexcept
{
    // a holds p[0][0], p[0][1], p[1][0], p[1][1]: each 64-bit load takes two floats, with no
    // alignment needed, into the low or high half.
    const __m128 a = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p[0])),
                                   reinterpret_cast<const __m64*> (p[1]));
    const __m128 b = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p[2])),
                                   reinterpret_cast<const __m64*> (p[3]));
    // _MM_SHUFFLE (2, 0, 2, 0) takes elements 0 and 2 of a, then 0 and 2 of b, which are the first
    // float of each pair in lane order; elements 1 and 3 give the second floats below.
    first.v = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    second.v = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
}

#else

struct Mask4 { bool v[4]; };
struct Float4 { float v[4]; };
struct Int4 { int32_t v[4]; };

// Builds a four-lane result by calling f with each lane index from 0 to 3; every operation of this
// body goes through it.
template <typename R, typename F> inline R lanes (F&& f) noexcept
{
    R r {};
    for (int i = 0; i < 4; ++i)
        r.v[i] = f (i);
    return r;
}

inline Float4 float4 (float x) noexcept { return { { x, x, x, x } }; }
inline Float4 float4 (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
inline Float4 load4 (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
// memcpy writes the four floats with no alignment requirement on p.
inline void store4 (float* p, Float4 x) noexcept { std::memcpy (p, x.v, sizeof x.v); }

inline Float4 operator+ (Float4 a, Float4 b) noexcept { return lanes<Float4> ([&] (int i) { return a.v[i] + b.v[i]; }); }
inline Float4 operator- (Float4 a, Float4 b) noexcept { return lanes<Float4> ([&] (int i) { return a.v[i] - b.v[i]; }); }
inline Float4 operator* (Float4 a, Float4 b) noexcept { return lanes<Float4> ([&] (int i) { return a.v[i] * b.v[i]; }); }
inline Float4 operator/ (Float4 a, Float4 b) noexcept { return lanes<Float4> ([&] (int i) { return a.v[i] / b.v[i]; }); }

inline Mask4 operator< (Float4 a, Float4 b) noexcept { return lanes<Mask4> ([&] (int i) { return a.v[i] < b.v[i]; }); }
inline Mask4 operator> (Float4 a, Float4 b) noexcept { return lanes<Mask4> ([&] (int i) { return a.v[i] > b.v[i]; }); }
inline Mask4 operator>= (Float4 a, Float4 b) noexcept { return lanes<Mask4> ([&] (int i) { return a.v[i] >= b.v[i]; }); }
inline Mask4 operator| (Mask4 a, Mask4 b) noexcept { return lanes<Mask4> ([&] (int i) { return a.v[i] || b.v[i]; }); }
inline Mask4 operator& (Mask4 a, Mask4 b) noexcept { return lanes<Mask4> ([&] (int i) { return a.v[i] && b.v[i]; }); }
inline Mask4 andNot (Mask4 a, Mask4 b) noexcept { return lanes<Mask4> ([&] (int i) { return a.v[i] && ! b.v[i]; }); }

inline Float4 select (Mask4 m, Float4 a, Float4 b) noexcept { return lanes<Float4> ([&] (int i) { return m.v[i] ? a.v[i] : b.v[i]; }); }
// Lane 0 goes to bit 0, as _mm_movemask_ps does, so a value of 15 means every lane is true.
inline int bitsOf (Mask4 m) noexcept { return (m.v[0] ? 1 : 0) | (m.v[1] ? 2 : 0) | (m.v[2] ? 4 : 0) | (m.v[3] ? 8 : 0); }

// b < a ? b : a returns a on ties and NaN, which the SSE2 body matches by swapping operands.
inline Float4 minOf (Float4 a, Float4 b) noexcept { return lanes<Float4> ([&] (int i) { return b.v[i] < a.v[i] ? b.v[i] : a.v[i]; }); }
inline Float4 maxOf (Float4 a, Float4 b) noexcept { return lanes<Float4> ([&] (int i) { return a.v[i] < b.v[i] ? b.v[i] : a.v[i]; }); }
inline Float4 absOf (Float4 a) noexcept { return lanes<Float4> ([&] (int i) { return std::fabs (a.v[i]); }); }

inline Int4 int4 (int32_t x) noexcept { return { { x, x, x, x } }; }
inline Int4 int4 (int32_t a, int32_t b, int32_t c, int32_t d) noexcept { return { { a, b, c, d } }; }
inline void store4 (int32_t* p, Int4 x) noexcept { std::memcpy (p, x.v, sizeof x.v); }
// Adding as uint32_t gives the wrap-around of _mm_add_epi32 without signed overflow; subtraction
// below does the same.
inline Int4 operator+ (Int4 a, Int4 b) noexcept { return lanes<Int4> ([&] (int i) { return (int32_t) ((uint32_t) a.v[i] + (uint32_t) b.v[i]); }); }
inline Int4 operator& (Int4 a, Int4 b) noexcept { return lanes<Int4> ([&] (int i) { return a.v[i] & b.v[i]; }); }
inline Int4 operator- (Int4 a, Int4 b) noexcept { return lanes<Int4> ([&] (int i) { return (int32_t) ((uint32_t) a.v[i] - (uint32_t) b.v[i]); }); }
inline Mask4 operator== (Int4 a, Int4 b) noexcept { return lanes<Mask4> ([&] (int i) { return a.v[i] == b.v[i]; }); }
inline Mask4 operator> (Int4 a, Int4 b) noexcept { return lanes<Mask4> ([&] (int i) { return a.v[i] > b.v[i]; }); }
inline Int4 decrementWhere (Int4 a, Mask4 m) noexcept { return lanes<Int4> ([&] (int i) { return m.v[i] ? a.v[i] - 1 : a.v[i]; }); }
inline Int4 operator^ (Int4 a, Int4 b) noexcept { return lanes<Int4> ([&] (int i) { return a.v[i] ^ b.v[i]; }); }
// Shifting through uint32_t makes both shifts logical and keeps a left shift into the sign bit
// defined.
template <int bits> inline Int4 shiftLeft (Int4 a) noexcept { return lanes<Int4> ([&] (int i) { return (int32_t) ((uint32_t) a.v[i] << bits); }); }
template <int bits> inline Int4 shiftRight (Int4 a) noexcept { return lanes<Int4> ([&] (int i) { return (int32_t) ((uint32_t) a.v[i] >> bits); }); }
inline Int4 select (Mask4 m, Int4 a, Int4 b) noexcept { return lanes<Int4> ([&] (int i) { return m.v[i] ? a.v[i] : b.v[i]; }); }
// Truncates toward zero, as _mm_cvttps_epi32 does: -1.7 becomes -1.
inline Int4 truncate (Float4 x) noexcept { return lanes<Int4> ([&] (int i) { return (int32_t) x.v[i]; }); }
inline Float4 toFloat (Int4 a) noexcept { return lanes<Float4> ([&] (int i) { return (float) a.v[i]; }); }

inline void loadPairs (const float* const* p, Float4& first, Float4& second) noexcept
{
    // Each p[i] must address at least two floats, as in the SSE2 body.
    first = lanes<Float4> ([&] (int i) { return p[i][0]; });
    second = lanes<Float4> ([&] (int i) { return p[i][1]; });
}

#endif

/** Lane i of a value. */
inline float laneOf (Float4 x, int i) noexcept
{
    // Spilling to memory serves both bodies; i must be 0 to 3, because nothing checks it.
    float v[4];
    store4 (v, x);
    return v[i];
}
