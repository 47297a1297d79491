// Highway compiles this file once per instruction set (foreach_target re-includes it) and the
// wrappers at the end dispatch to the best set the processor supports.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "Kernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "Kernels.h"

HWY_BEFORE_NAMESPACE();
namespace vorlix::m {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// First index in [from, n) whose sample satisfies the predicate, n when none. Four vectors are
// tested per step with one branch, and the step that holds the hit is searched lane by lane only
// once, so the buffer is read in a single pass up to the hit.
template <class D, class Predicate>
HWY_INLINE uint32_t FindFirst(D d, const hn::TFromD<D>* HWY_RESTRICT data, uint32_t from,
                              uint32_t n, const Predicate& predicate) {
  const size_t lanes = hn::Lanes(d);
  size_t i = from;
  for (; i + 4 * lanes <= n; i += 4 * lanes) {
    const auto m0 = predicate.Vector(d, hn::LoadU(d, data + i));
    const auto m1 = predicate.Vector(d, hn::LoadU(d, data + i + lanes));
    const auto m2 = predicate.Vector(d, hn::LoadU(d, data + i + 2 * lanes));
    const auto m3 = predicate.Vector(d, hn::LoadU(d, data + i + 3 * lanes));
    if (hn::AllFalse(d, hn::Or(hn::Or(m0, m1), hn::Or(m2, m3)))) continue;
    intptr_t k = hn::FindFirstTrue(d, m0);
    if (k >= 0) return static_cast<uint32_t>(i + k);
    k = hn::FindFirstTrue(d, m1);
    if (k >= 0) return static_cast<uint32_t>(i + lanes + k);
    k = hn::FindFirstTrue(d, m2);
    if (k >= 0) return static_cast<uint32_t>(i + 2 * lanes + k);
    return static_cast<uint32_t>(i + 3 * lanes + hn::FindFirstTrue(d, m3));
  }
  for (; i + lanes <= n; i += lanes) {
    const intptr_t k = hn::FindFirstTrue(d, predicate.Vector(d, hn::LoadU(d, data + i)));
    if (k >= 0) return static_cast<uint32_t>(i + k);
  }
  for (; i < n; ++i) {
    if (predicate.Scalar(data[i])) return static_cast<uint32_t>(i);
  }
  return n;
}

struct MaskedEquals {
  uint16_t mask;
  uint16_t value;  // already masked
  template <class D, class V>
  HWY_INLINE auto Vector(D d, V v) const {
    return hn::Eq(hn::And(v, hn::Set(d, mask)), hn::Set(d, value));
  }
  bool Scalar(uint16_t x) const { return (x & mask) == value; }
};

// x > bound: with bound = level - 1 this is x >= level, with bound = level it is x <= level
// negated, so both searches need only the one signed comparison that every instruction set has.
struct Above {
  int16_t bound;
  template <class D, class V>
  HWY_INLINE auto Vector(D d, V v) const {
    return hn::Gt(v, hn::Set(d, bound));
  }
  bool Scalar(int16_t x) const { return x > bound; }
};

struct Below {
  int16_t bound;
  template <class D, class V>
  HWY_INLINE auto Vector(D d, V v) const {
    return hn::Lt(v, hn::Set(d, bound));
  }
  bool Scalar(int16_t x) const { return x < bound; }
};

uint32_t FindMaskedKernel(const uint16_t* data, uint32_t from, uint32_t n, uint16_t mask,
                          uint16_t value) {
  const hn::ScalableTag<uint16_t> d;
  return FindFirst(d, data, from, n, MaskedEquals{mask, static_cast<uint16_t>(value & mask)});
}

uint32_t FindAtOrBelowKernel(const int16_t* data, uint32_t from, uint32_t n, int16_t level) {
  if (level == INT16_MAX) return from < n ? from : n;  // every sample qualifies
  const hn::ScalableTag<int16_t> d;
  return FindFirst(d, data, from, n, Below{static_cast<int16_t>(level + 1)});
}

uint32_t FindAtOrAboveKernel(const int16_t* data, uint32_t from, uint32_t n, int16_t level) {
  if (level == INT16_MIN) return from < n ? from : n;
  const hn::ScalableTag<int16_t> d;
  return FindFirst(d, data, from, n, Above{static_cast<int16_t>(level - 1)});
}

// Stores that straddle cache lines cost more than split loads, so the maps below write whole
// aligned vectors after a few samples on their own.
template <typename T>
HWY_INLINE bool IsVectorAligned(const T* p, size_t lanes) {
  return reinterpret_cast<uintptr_t>(p) % (lanes * sizeof(T)) == 0;
}

void SetMaskedKernel(const uint16_t* source, uint16_t* destination, uint32_t n, uint16_t mask,
                     uint16_t value) {
  const hn::ScalableTag<uint16_t> d;
  const size_t lanes = hn::Lanes(d);
  const uint16_t bits = value & mask;
  const auto vmask = hn::Set(d, mask);
  const auto vbits = hn::Set(d, bits);
  size_t i = 0;
  for (; i < n && !IsVectorAligned(destination + i, lanes); ++i) {
    destination[i] = static_cast<uint16_t>((source[i] & ~mask) | bits);
  }
  for (; i + lanes <= n; i += lanes) {
    hn::Store(hn::Or(hn::AndNot(vmask, hn::LoadU(d, source + i)), vbits), d, destination + i);
  }
  for (; i < n; ++i) destination[i] = static_cast<uint16_t>((source[i] & ~mask) | bits);
}

void ConvertI16F32Kernel(const int16_t* source, float* destination, uint32_t n, float scale,
                         float offset) {
  // Full-width aligned stores, two per step: the map is bound by its stores.
  const hn::ScalableTag<float> df;
  const hn::Rebind<int32_t, decltype(df)> di32;
  const hn::Rebind<int16_t, decltype(df)> di16;
  const size_t lanes = hn::Lanes(df);
  const auto vscale = hn::Set(df, scale);
  const auto voffset = hn::Set(df, offset);
  const auto convert = [&](const int16_t* from) HWY_ATTR {
    return hn::MulAdd(hn::ConvertTo(df, hn::PromoteTo(di32, hn::LoadU(di16, from))), vscale,
                      voffset);
  };
  size_t i = 0;
  for (; i < n && !IsVectorAligned(destination + i, lanes); ++i) {
    destination[i] = static_cast<float>(source[i]) * scale + offset;
  }
  for (; i + 2 * lanes <= n; i += 2 * lanes) {
    const auto y0 = convert(source + i);
    const auto y1 = convert(source + i + lanes);
    hn::Store(y0, df, destination + i);
    hn::Store(y1, df, destination + i + lanes);
  }
  for (; i + lanes <= n; i += lanes) hn::Store(convert(source + i), df, destination + i);
  for (; i < n; ++i) destination[i] = static_cast<float>(source[i]) * scale + offset;
}

// total + every lane of v, in double.
template <class DD, class VD, class VF>
HWY_INLINE VD AddWidened(DD dd, VD total, VF v) {
#if HWY_TARGET == HWY_SCALAR
  return hn::Add(total, hn::PromoteTo(dd, v));
#else
  const hn::Rebind<float, DD> dfh;  // half of v
  total = hn::Add(total, hn::PromoteTo(dd, hn::LowerHalf(dfh, v)));
  return hn::Add(total, hn::PromoteTo(dd, hn::UpperHalf(dfh, v)));
#endif
}

// Sums f(x) over the buffer: four single-precision accumulators per block, which keeps the adds
// independent and each lane's partial sum short, and a double accumulator across blocks.
template <bool kSquare>
HWY_INLINE double Accumulate(const float* HWY_RESTRICT data, uint32_t count) {
  const hn::ScalableTag<float> df;
  const hn::Repartition<double, decltype(df)> dd;
  const size_t lanes = hn::Lanes(df);
  constexpr size_t kBlock = 2048;  // samples per block; a multiple of 4 vectors on every target

  auto total = hn::Zero(dd);
  const auto step = [&](auto acc, auto v)
                        HWY_ATTR { return kSquare ? hn::MulAdd(v, v, acc) : hn::Add(acc, v); };
  size_t i = 0;
  while (i + 4 * lanes <= count) {
    const size_t blockEnd = i + kBlock <= count ? i + kBlock : count;
    auto a0 = hn::Zero(df), a1 = hn::Zero(df), a2 = hn::Zero(df), a3 = hn::Zero(df);
    for (; i + 4 * lanes <= blockEnd; i += 4 * lanes) {
      a0 = step(a0, hn::LoadU(df, data + i));
      a1 = step(a1, hn::LoadU(df, data + i + lanes));
      a2 = step(a2, hn::LoadU(df, data + i + 2 * lanes));
      a3 = step(a3, hn::LoadU(df, data + i + 3 * lanes));
    }
    total = AddWidened(dd, total, hn::Add(hn::Add(a0, a1), hn::Add(a2, a3)));
  }
  double sum = hn::GetLane(hn::SumOfLanes(dd, total));
  for (; i < count; ++i) {
    const double x = data[i];
    sum += kSquare ? x * x : x;
  }
  return sum;
}

double SumKernel(const float* data, uint32_t count) { return Accumulate<false>(data, count); }

double SquareSumKernel(const float* data, uint32_t count) { return Accumulate<true>(data, count); }

// One pass with four independent (maximum, index) lane sets, so the compare-and-select chains do
// not wait on each other. Each lane keeps its first maximum (strictly greater replaces), and the
// smallest index among the lanes holding the overall maximum is its first occurrence.
bool IndexMaxKernel(const float* data, uint32_t start, uint32_t end, float seed, uint32_t* index,
                    float* maximum) {
  if (start >= end) return false;
  const hn::ScalableTag<float> df;
  const hn::RebindToUnsigned<decltype(df)> du;
  const size_t lanes = hn::Lanes(df);

  bool found = false;
  float best = seed;
  uint32_t bestIndex = start;
  size_t i = start;
  if (i + 4 * lanes <= end) {
    auto m0 = hn::Set(df, seed), m1 = m0, m2 = m0, m3 = m0;
    auto k0 = hn::Zero(du), k1 = k0, k2 = k0, k3 = k0;
    auto p0 = hn::Iota(du, static_cast<uint32_t>(start));
    auto p1 = hn::Add(p0, hn::Set(du, static_cast<uint32_t>(lanes)));
    auto p2 = hn::Add(p1, hn::Set(du, static_cast<uint32_t>(lanes)));
    auto p3 = hn::Add(p2, hn::Set(du, static_cast<uint32_t>(lanes)));
    const auto stride = hn::Set(du, static_cast<uint32_t>(4 * lanes));
    const auto update = [&](auto& m, auto& k, auto p, auto v) HWY_ATTR {
      const auto greater = hn::Gt(v, m);
      m = hn::IfThenElse(greater, v, m);
      k = hn::IfThenElse(hn::RebindMask(du, greater), p, k);
    };
    for (; i + 4 * lanes <= end; i += 4 * lanes) {
      update(m0, k0, p0, hn::LoadU(df, data + i));
      update(m1, k1, p1, hn::LoadU(df, data + i + lanes));
      update(m2, k2, p2, hn::LoadU(df, data + i + 2 * lanes));
      update(m3, k3, p3, hn::LoadU(df, data + i + 3 * lanes));
      p0 = hn::Add(p0, stride);
      p1 = hn::Add(p1, stride);
      p2 = hn::Add(p2, stride);
      p3 = hn::Add(p3, stride);
    }
    const auto top = hn::MaxOfLanes(df, hn::Max(hn::Max(m0, m1), hn::Max(m2, m3)));
    best = hn::GetLane(top);
    if (best > seed) {
      found = true;
      const auto none = hn::Set(du, UINT32_MAX);
      const auto pick = [&](auto m, auto k) HWY_ATTR {
        return hn::IfThenElse(hn::RebindMask(du, hn::Eq(m, top)), k, none);
      };
      const auto first =
          hn::Min(hn::Min(pick(m0, k0), pick(m1, k1)), hn::Min(pick(m2, k2), pick(m3, k3)));
      bestIndex = hn::GetLane(hn::MinOfLanes(du, first));
    } else {
      best = seed;
    }
  }
  for (; i < end; ++i) {
    if (data[i] > best) {
      best = data[i];
      bestIndex = static_cast<uint32_t>(i);
      found = true;
    }
  }
  if (found) {
    *index = bestIndex;
    *maximum = best;
  }
  return found;
}

}  // namespace HWY_NAMESPACE
}  // namespace vorlix::m
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vorlix::m {

HWY_EXPORT(FindMaskedKernel);
HWY_EXPORT(FindAtOrBelowKernel);
HWY_EXPORT(FindAtOrAboveKernel);
HWY_EXPORT(SetMaskedKernel);
HWY_EXPORT(ConvertI16F32Kernel);
HWY_EXPORT(SumKernel);
HWY_EXPORT(SquareSumKernel);
HWY_EXPORT(IndexMaxKernel);

uint32_t FindMasked(const uint16_t* data, uint32_t from, uint32_t n, uint16_t mask,
                    uint16_t value) {
  return HWY_DYNAMIC_DISPATCH(FindMaskedKernel)(data, from, n, mask, value);
}

uint32_t FindAtOrBelow(const int16_t* data, uint32_t from, uint32_t n, int16_t level) {
  return HWY_DYNAMIC_DISPATCH(FindAtOrBelowKernel)(data, from, n, level);
}

uint32_t FindAtOrAbove(const int16_t* data, uint32_t from, uint32_t n, int16_t level) {
  return HWY_DYNAMIC_DISPATCH(FindAtOrAboveKernel)(data, from, n, level);
}

void SetMasked(const uint16_t* source, uint16_t* destination, uint32_t n, uint16_t mask,
               uint16_t value) {
  HWY_DYNAMIC_DISPATCH(SetMaskedKernel)(source, destination, n, mask, value);
}

void ConvertI16F32(const int16_t* source, float* destination, uint32_t n, float scale,
                   float offset) {
  HWY_DYNAMIC_DISPATCH(ConvertI16F32Kernel)(source, destination, n, scale, offset);
}

double Sum(const float* data, uint32_t count) {
  return HWY_DYNAMIC_DISPATCH(SumKernel)(data, count);
}

double SquareSum(const float* data, uint32_t count) {
  return HWY_DYNAMIC_DISPATCH(SquareSumKernel)(data, count);
}

bool IndexMax(const float* data, uint32_t start, uint32_t end, float seed, uint32_t* index,
              float* maximum) {
  return HWY_DYNAMIC_DISPATCH(IndexMaxKernel)(data, start, end, seed, index, maximum);
}

}  // namespace vorlix::m
#endif
