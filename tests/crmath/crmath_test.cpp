// framework/crmath.h: a sample of every function's domain (every 20011th float
// and the domain's ends) against the nearest float to the true value, the
// arguments exp2 looks up in its table, and sin4/cos4 against sin/cos bit
// for bit. tools/check-crmath.sh checks every float of the domains.
#include "framework/crmath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tools/crmath/reference.h"

namespace {

namespace cr = kiv::crmath;
namespace ref = crmath_reference;
using cr::detail::bitsOf;
using cr::detail::floatOf;

constexpr uint32_t kStride = 20011;

// Every kStride-th float from lo to hi (one sign, magnitudes ascending), and
// both ends.
std::vector<float> sample(float lo, float hi) {
  uint32_t a = bitsOf(lo), b = bitsOf(hi);
  if (a > b) std::swap(a, b);
  std::vector<float> v;
  for (uint64_t u = a; u <= b; u += kStride) v.push_back(floatOf(static_cast<uint32_t>(u)));
  v.push_back(floatOf(b));
  return v;
}

struct Case {
  const char* name;
  std::vector<float> arguments;
  std::function<float(float)> own, reference;
};

TEST(Crmath, SampleOfEveryDomainIsTheNearestFloat) {
  const std::vector<Case> cases = {
      {"sin", sample(0.0f, 6.2831855f), [](float x) { return cr::sin(x); },
       [](float x) { return ref::sin(x); }},
      {"cos", sample(0.0f, 6.2831855f), [](float x) { return cr::cos(x); },
       [](float x) { return ref::cos(x); }},
      {"exp", sample(-0.0f, -16384.0f), [](float x) { return cr::exp(x); },
       [](float x) { return ref::exp(x); }},
      {"exp2 < 0", sample(-0.0f, -1.0f), [](float x) { return cr::exp2(x); },
       [](float x) { return ref::exp2(x); }},
      {"exp2 >= 0", sample(0.0f, 15.0f), [](float x) { return cr::exp2(x); },
       [](float x) { return ref::exp2(x); }},
      // The arguments of exp2's table and their neighbours.
      {"exp2 table",
       {floatOf(0x3b429d37u), floatOf(0x3b429d36u), floatOf(0x3b429d38u), floatOf(0xbcf3a937u),
        floatOf(0xbcf3a936u), floatOf(0xbcf3a938u)},
       [](float x) { return cr::exp2(x); },
       [](float x) { return ref::exp2(x); }},
      {"pow 0.1", sample(0.0f, 1.0f), [](float y) { return cr::pow(0.1f, y); },
       [](float y) { return ref::pow(0.1f, y); }},
      {"pow 40", sample(0.0f, 1.0f), [](float y) { return cr::pow(40.0f, y); },
       [](float y) { return ref::pow(40.0f, y); }},
      {"pow 50", sample(0.0f, 1.0f), [](float y) { return cr::pow(50.0f, y); },
       [](float y) { return ref::pow(50.0f, y); }},
      {"pow 125", sample(0.0f, 1.0f), [](float y) { return cr::pow(125.0f, y); },
       [](float y) { return ref::pow(125.0f, y); }},
      {"pow 10 < 0", sample(-0.0f, -0.6f), [](float y) { return cr::pow(10.0f, y); },
       [](float y) { return ref::pow(10.0f, y); }},
      {"pow 10 >= 0", sample(0.0f, 0.3f), [](float y) { return cr::pow(10.0f, y); },
       [](float y) { return ref::pow(10.0f, y); }},
  };
  for (const Case& c : cases) {
    int mismatches = 0;
    for (float x : c.arguments) {
      const float got = c.own(x), want = c.reference(x);
      if (bitsOf(got) != bitsOf(want) && ++mismatches <= 5) {
        ADD_FAILURE() << c.name << "(" << x << " = 0x" << std::hex << bitsOf(x) << "): got 0x"
                      << bitsOf(got) << ", nearest 0x" << bitsOf(want);
      }
    }
    EXPECT_EQ(mismatches, 0) << c.name << ", " << c.arguments.size() << " arguments";
  }
}

// Results that are exact, or fixed by the domain's ends.
TEST(Crmath, ExactResults) {
  EXPECT_EQ(bitsOf(cr::sin(0.0f)), bitsOf(0.0f));
  EXPECT_EQ(cr::cos(0.0f), 1.0f);
  EXPECT_EQ(cr::exp(0.0f), 1.0f);
  EXPECT_EQ(cr::exp(-104.5f), 0.0f);
  EXPECT_EQ(cr::exp(-16384.0f), 0.0f);
  for (int n = -1; n <= 15; ++n) EXPECT_EQ(cr::exp2(static_cast<float>(n)), std::ldexp(1.0f, n));
  for (float b : {0.1f, 10.0f, 40.0f, 50.0f, 125.0f}) {
    EXPECT_EQ(cr::pow(b, 0.0f), 1.0f) << b;
    EXPECT_EQ(cr::pow(b, 1.0f), b) << b;
  }
  EXPECT_EQ(cr::pow(10.0f, -1.0f), 0.1f);
}

// sin4, cos4 and sin2 give the scalar bits in every lane, whichever lane an
// argument lands in: a sample of the domain, the multiples of pi/2 (where
// the reduction's multiple and the sign change) and the ends, in groups of
// four shifted by one each round.
TEST(Crmath, LanesGiveTheScalarBits) {
  std::vector<float> x = sample(0.0f, 6.2831855f);
  for (int k = 0; k <= 4; ++k) {
    const float q = static_cast<float>(k) * 1.5707964f;
    x.insert(x.end(), {std::nextafter(q, 0.0f), q, std::nextafter(q, 8.0f)});
  }
  x.insert(x.end(), {0.0f, 1e-45f, 1e-30f, 6.2831855f});
  for (size_t shift = 0; shift < 4; ++shift) {
    for (size_t i = shift; i + 4 <= x.size(); i += 4) {
      float s[4], c[4];
      cr::sin4(&x[i], s);
      cr::cos4(&x[i], c);
      const kiv::simd::Quad q = cr::sin4(kiv::simd::Quad::load(&x[i]));
      const kiv::simd::Pair p[2] = {cr::sin2(kiv::simd::Pair::load(&x[i])),
                                    cr::sin2(kiv::simd::Pair::load(&x[i + 2]))};
      for (size_t j = 0; j < 4; ++j) {
        ASSERT_EQ(bitsOf(s[j]), bitsOf(cr::sin(x[i + j])))
            << "sin4 lane " << j << " x " << x[i + j];
        ASSERT_EQ(bitsOf(q[static_cast<int32_t>(j)]), bitsOf(s[j]))
            << "sin4 of a Quad, lane " << j << " x " << x[i + j];
        ASSERT_EQ(bitsOf(p[j / 2][static_cast<int32_t>(j % 2)]), bitsOf(s[j]))
            << "sin2 lane " << j % 2 << " x " << x[i + j];
        ASSERT_EQ(bitsOf(c[j]), bitsOf(cr::cos(x[i + j])))
            << "cos4 lane " << j << " x " << x[i + j];
      }
    }
  }
}

// The double lanes that sin4 and cos4 run on compute what one double
// computes, lane by lane, whichever lane a value lands in: sums,
// differences, products, negations and fused steps of values whose exact
// results need rounding, the widening of floats, the rounding to float
// (halfway cases both ways, beyond the float range) and the lowest bit of
// each double moved to the sign.
TEST(Crmath, DoubleLanesComputeWhatOneDoubleComputes) {
  namespace simd = kiv::simd;
  using simd::QuadDoubles;
  const std::vector<double> a = {1.0 / 3.0,     -0.1,   0x1.8p53 + 3.0, 0x1.8p53 + 6.0,
                                 1e300,         -1e300, 0x1.000001p0,   0x1.000003p0,
                                 -0x1.000001p0, 7.0,    -0.0,           1e-310};
  std::vector<double> b(a.rbegin(), a.rend()), c(a.size());
  for (size_t i = 0; i < a.size(); ++i) c[i] = a[(i + 5) % a.size()];
  const auto bitsOfDouble = [](double x) { return cr::detail::bitsOf(x); };
  for (size_t shift = 0; shift < 4; ++shift) {
    for (size_t i = shift; i + 4 <= a.size(); i += 4) {
      const QuadDoubles x = QuadDoubles::load(&a[i]), y = QuadDoubles::load(&b[i]),
                        z = QuadDoubles::load(&c[i]);
      const QuadDoubles sums = x + y, differences = x - 0.75, products = x * y, negations = -x,
                        fused = fmaOf(x, y, z);
      const simd::Quad widened = simd::Quad(static_cast<float>(a[i]), static_cast<float>(b[i]),
                                            static_cast<float>(c[i]), 0.1f);
      const QuadDoubles wide = simd::widenedOf(widened);
      const simd::Quad narrow = simd::narrowedOf(x);
      const simd::QuadInts signs = simd::signsOfLowBits(x);
      for (size_t j = 0; j < 4; ++j) {
        const int32_t k = static_cast<int32_t>(j);
        const double u = a[i + j], v = b[i + j], w = c[i + j];
        SCOPED_TRACE(testing::Message() << "lane " << j << " of " << u << ", " << v << ", " << w);
        EXPECT_EQ(bitsOfDouble(sums[k]), bitsOfDouble(u + v));
        EXPECT_EQ(bitsOfDouble(differences[k]), bitsOfDouble(u - 0.75));
        EXPECT_EQ(bitsOfDouble(products[k]), bitsOfDouble(u * v));
        EXPECT_EQ(bitsOfDouble(negations[k]), bitsOfDouble(-u));
        EXPECT_EQ(bitsOfDouble(fused[k]), bitsOfDouble(std::fma(u, v, w)));
        EXPECT_EQ(bitsOfDouble(wide[k]), bitsOfDouble(static_cast<double>(widened[k])));
        EXPECT_EQ(bitsOf(narrow[k]), bitsOf(static_cast<float>(u)));
        EXPECT_EQ(static_cast<uint32_t>(signs[k]), static_cast<uint32_t>(bitsOfDouble(u)) << 31);
      }
    }
  }
}

}  // namespace
