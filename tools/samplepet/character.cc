/*
 * Draws one frame of the sample pet from a Pose into a size×size straight-alpha RGBA image. Every
 * shape is a signed-distance lambda that Canvas::fill samples at each pixel centre, turns into
 * coverage, and composites with the "over" operator. drawCharacter lays everything out on a
 * 160-pixel grid scaled by k and paints back to front: feet, ears, arms, body, face, mouth, the
 * held heart, and finally the extras above the head. Later shapes cover earlier ones, so the order
 * of fills is the layering.
 */
#include "character.h"

#include <algorithm>
#include <cmath>

namespace nimbet::samplepet {

namespace {

struct Color {
  double r, g, b, a;
};

constexpr Color kBody{1.00, 0.86, 0.72, 1};
constexpr Color kBodyShade{0.96, 0.74, 0.60, 1};
constexpr Color kOutline{0.42, 0.27, 0.22, 1};
constexpr Color kEye{0.17, 0.12, 0.13, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kCheek{1.00, 0.55, 0.60, 1};
constexpr Color kMouth{0.55, 0.22, 0.25, 1};
constexpr Color kHeart{0.95, 0.30, 0.40, 1};
constexpr Color kGold{1.00, 0.80, 0.25, 1};
constexpr Color kBlue{0.35, 0.55, 0.95, 1};
constexpr double kPi = 3.14159265358979323846;

// A canvas in straight-alpha floating point; shapes are signed distance
// functions, covered with a one-pixel anti-aliasing ramp.
class Canvas {
 public:
  // Four doubles per pixel, all starting at zero, which is fully transparent.
  explicit Canvas(int size) : size_(size), px_(static_cast<std::size_t>(size) * size * 4, 0.0) {}

  template <class Sdf>
  void fill(const Sdf& sdf, Color c, double opacity = 1.0) {
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        const double d = sdf(x + 0.5, y + 0.5);
        // Coverage is 1 where the pixel centre is at least half a pixel inside the shape, 0.5 on
        // the edge, and 0 at d ≥ 0.5. It is then scaled by the colour's alpha and the opacity, so
        // an opacity of 0 or below draws nothing.
        const double cover = std::clamp(0.5 - d, 0.0, 1.0) * c.a * opacity;
        if (cover <= 0) continue;
        blend(x, y, c, cover);
      }
    }
  }

  imagekit::Rgba8 toImage() const {
    imagekit::Rgba8 out(size_, size_);
    for (std::size_t i = 0; i < px_.size(); ++i) {
      // Each channel is clamped and rounded, so 0.86 becomes 219 (0.86 × 255 = 219.3).
      out.px[i] = static_cast<std::uint8_t>(std::lround(std::clamp(px_[i], 0.0, 1.0) * 255));
    }
    return out;
  }

 private:
  // The straight-alpha "over" operator: colours are weighted by their alphas and divided by the
  // new alpha. Over a transparent pixel at a = 0.5 the result is the source colour at alpha 0.5.
  // Over an opaque pixel it is an even mix at alpha 1.
  void blend(int x, int y, Color c, double a) {
    double* p = &px_[4 * (static_cast<std::size_t>(y) * size_ + x)];
    const double outA = a + p[3] * (1 - a);
    if (outA <= 0) return;
    const double src[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k) p[k] = (src[k] * a + p[k] * p[3] * (1 - a)) / outA;
    p[3] = outA;
  }

  int size_;
  std::vector<double> px_;
};

// Distance to an axis-aligned ellipse (a good approximation near its edge).
auto ellipse(double cx, double cy, double rx, double ry) {
  return [=](double x, double y) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    // Scales to a unit circle and back by the smaller radius. This is exact for a circle and only
    // approximate for a stretched ellipse away from its edge.
    return (std::sqrt(dx * dx + dy * dy) - 1.0) * std::min(rx, ry);
  };
}

auto capsule(double x0, double y0, double x1, double y1, double radius) {
  return [=](double x, double y) {
    const double px = x - x0, py = y - y0, bx = x1 - x0, by = y1 - y0;
    const double len2 = bx * bx + by * by;
    // Projects the point onto the segment and clamps it to the ends. A zero-length segment becomes
    // a circle around (x0, y0).
    const double t = len2 > 0 ? std::clamp((px * bx + py * by) / len2, 0.0, 1.0) : 0.0;
    const double dx = px - bx * t, dy = py - by * t;
    return std::sqrt(dx * dx + dy * dy) - radius;
  };
}

auto heart(double cx, double cy, double s) {
  return [=](double x, double y) {
    // Two circles and a triangle-ish bottom made from a rotated square.
    const double u = (x - cx) / s, v = (y - cy) / s;
    const double c1 = std::hypot(u + 0.5, v + 0.25) - 0.55;
    const double c2 = std::hypot(u - 0.5, v + 0.25) - 0.55;
    const double ru = (u + v - 0.05) / std::sqrt(2.0), rv = (v - u - 0.05) / std::sqrt(2.0);
    const double sq = std::max(std::fabs(ru), std::fabs(rv)) - 0.72;
    const double bottom = std::max(sq, -v - 0.1);
    return std::min({c1, c2, bottom}) * s;
  };
}

auto star(double cx, double cy, double r) {
  return [=](double x, double y) {
    const double a = std::atan2(y - cy, x - cx);
    // The radius is r along the axes, where |cos 2a| = 1, and shrinks to 0.55r on the diagonals,
    // giving four points.
    const double k = 0.55 + 0.45 * std::pow(std::fabs(std::cos(2 * a)), 3.0);
    return std::hypot(x - cx, y - cy) - r * k;
  };
}

void drawZ(Canvas& c, double x, double y, double s, double opacity) {
  // The stroke width never drops below 1.2 pixels, so small Zs stay visible. The three strokes are
  // the top bar, the diagonal and the bottom bar.
  const double w = std::max(1.2, s * 0.12);
  c.fill(capsule(x, y, x + s, y, w), kBlue, opacity);
  c.fill(capsule(x + s, y, x, y + s, w), kBlue, opacity);
  c.fill(capsule(x, y + s, x + s, y + s, w), kBlue, opacity);
}

}  // namespace

imagekit::Rgba8 drawCharacter(const Pose& pose, int size) {
  Canvas c(size);
  // For example, size 320 gives k = 2, so every layout number below doubles.
  const double k = size / 160.0;  // everything is laid out on a 160-pixel frame
  const double bodyRy = 44 * pose.squash * k;
  // A squash below 1 flattens and widens the body. With squash 0.8, ry = 35.2 and rx = 52 × 1.12 =
  // 58.24, both times k.
  const double bodyRx = 52 * (1 + (1 - pose.squash) * 0.6) * k;
  const double ground = 148 * k;
  const double cx = 80 * k + pose.lean * k;
  // The body's lowest point sits 6k above the ground line, raised further by pose.lift.
  const double cy = ground - bodyRy - 6 * k - pose.lift * k;

  // Feet.
  const double step = std::sin(pose.legPhase);
  // With feetUp the feet tuck under the body. Otherwise sin(legPhase) lifts the left foot while
  // positive and the right foot while negative, each by up to 6k.
  const double footY = pose.feetUp ? cy + bodyRy + 2 * k : ground - 5 * k;
  const double leftFootLift = pose.feetUp ? 0 : std::max(0.0, step) * 6 * k;
  const double rightFootLift = pose.feetUp ? 0 : std::max(0.0, -step) * 6 * k;
  c.fill(ellipse(cx - 22 * k, footY - leftFootLift, 12 * k, 7 * k), kOutline);
  c.fill(ellipse(cx + 22 * k, footY - rightFootLift, 12 * k, 7 * k), kOutline);
  c.fill(ellipse(cx - 22 * k, footY - leftFootLift - 0.5 * k, 10.5 * k, 5.5 * k), kBodyShade);
  c.fill(ellipse(cx + 22 * k, footY - rightFootLift - 0.5 * k, 10.5 * k, 5.5 * k), kBodyShade);

  // Ears.
  for (int side : {-1, 1}) {
    // Ears and arms are painted before the body, so the body covers where they join it.
    const double ex = cx + side * 30 * k, ey = cy - bodyRy * 0.82;
    c.fill(ellipse(ex, ey, 14 * k, 16 * k), kOutline);
    c.fill(ellipse(ex, ey + 1 * k, 12 * k, 14 * k), kBody);
    c.fill(ellipse(ex, ey + 3 * k, 6 * k, 8 * k), kCheek, 0.5);
  }

  // Arms behind the body edge.
  auto arm = [&](int side, double angle) {
    // Arms start at 78% of the body's half-width. An angle of 0 points straight down, and side ×
    // sin makes a positive angle swing each arm outward.
    const double sx = cx + side * bodyRx * 0.78, sy = cy + bodyRy * 0.15;
    const double ex = sx + side * std::sin(angle) * 24 * k, ey = sy + std::cos(angle) * 24 * k;
    c.fill(capsule(sx, sy, ex, ey, 8.5 * k), kOutline);
    c.fill(capsule(sx, sy, ex, ey, 7 * k), kBody);
  };
  arm(-1, pose.leftArm);
  arm(1, pose.rightArm);

  // Body with outline and belly shading.
  c.fill(ellipse(cx, cy, bodyRx + 2 * k, bodyRy + 2 * k), kOutline);
  c.fill(ellipse(cx, cy, bodyRx, bodyRy), kBody);
  c.fill(ellipse(cx, cy + bodyRy * 0.45, bodyRx * 0.62, bodyRy * 0.42), kBodyShade, 0.55);
  c.fill(ellipse(cx - bodyRx * 0.45, cy - bodyRy * 0.5, bodyRx * 0.18, bodyRy * 0.12), kWhite, 0.45);

  // Face.
  const double faceY = cy - bodyRy * 0.05;
  const double eyeDx = 19 * k;
  for (int side : {-1, 1}) {
    const double ex = cx + side * eyeDx + pose.lookX * 4 * k;
    const double ey = faceY + pose.lookY * 3 * k;
    if (pose.happyEyes) {
      c.fill(capsule(ex - 6 * k, ey + 2 * k, ex, ey - 4 * k, 1.8 * k), kEye);
      c.fill(capsule(ex, ey - 4 * k, ex + 6 * k, ey + 2 * k, 1.8 * k), kEye);
    } else if (pose.eyeOpen < 0.15) {
      c.fill(capsule(ex - 6 * k, ey, ex + 6 * k, ey, 1.8 * k), kEye);
    } else {
      const double ry = 9 * k * pose.eyeOpen;
      c.fill(ellipse(ex, ey, 7 * k, ry), kEye);
      // The highlight's height grows with eyeOpen and stops growing from an openness of two
      // thirds.
      c.fill(ellipse(ex + 2.2 * k, ey - ry * 0.4, 2.4 * k, 2.4 * k * std::min(1.0, pose.eyeOpen * 1.5)), kWhite);
    }
  }
  if (pose.blush > 0) {
    c.fill(ellipse(cx - 33 * k, faceY + 11 * k, 8 * k, 5 * k), kCheek, pose.blush);
    c.fill(ellipse(cx + 33 * k, faceY + 11 * k, 8 * k, 5 * k), kCheek, pose.blush);
  }
  const double my = faceY + 13 * k;
  switch (pose.mouth) {
    case Mouth::smile:
      c.fill(capsule(cx - 5 * k, my, cx, my + 3 * k, 1.5 * k), kMouth);
      c.fill(capsule(cx, my + 3 * k, cx + 5 * k, my, 1.5 * k), kMouth);
      break;
    case Mouth::open:
      c.fill(ellipse(cx, my + 2 * k, 6 * k, 5 * k), kMouth);
      c.fill(ellipse(cx, my + 4.5 * k, 3.5 * k, 2 * k), kCheek);
      break;
    case Mouth::small:
      c.fill(ellipse(cx, my + 1 * k, 2.5 * k, 2.5 * k), kMouth);
      break;
    case Mouth::flat:
      c.fill(capsule(cx - 4 * k, my + 1 * k, cx + 4 * k, my + 1 * k, 1.3 * k), kMouth);
      break;
    case Mouth::kiss:
      c.fill(ellipse(cx, my + 1 * k, 3 * k, 3.5 * k), kMouth);
      c.fill(ellipse(cx, my + 1 * k, 1.4 * k, 1.8 * k), kCheek);
      break;
  }
  // The held heart is painted last on the belly, over the body shading.
  if (pose.withHuggedHeart) c.fill(heart(cx, cy + bodyRy * 0.45, 11 * k), kHeart);

  // Extras above the head.
  const double t = pose.extraPhase;
  switch (pose.extra) {
    case Extra::none:
      break;
    case Extra::sleepZ:
      drawZ(c, cx + 34 * k, cy - bodyRy - 8 * k - t * 10 * k, 10 * k, 1 - t * 0.5);
      drawZ(c, cx + 50 * k, cy - bodyRy - 24 * k - t * 8 * k, 7 * k, 0.8 - t * 0.4);
      break;
    case Extra::heart:
      c.fill(heart(cx + 38 * k, cy - bodyRy - 4 * k - t * 14 * k, (8 + 4 * t) * k), kHeart, 1 - t * 0.4);
      break;
    case Extra::sparkle:
      c.fill(star(cx - 44 * k, cy - bodyRy + 2 * k, (7 + 4 * t) * k), kGold);
      c.fill(star(cx + 46 * k, cy - bodyRy - 8 * k, (10 - 4 * t) * k), kGold);
      break;
    case Extra::ring:
      // The absolute distance to a circle of radius 7k, minus 1.8k, gives a ring band 3.6k wide.
      c.fill([&](double x, double y) { return std::fabs(std::hypot(x - (cx + 44 * k), y - (cy - 4 * k)) - 7 * k) - 1.8 * k; },
             kGold);
      c.fill(star(cx + 44 * k, cy - 13 * k, 4 * k), kBlue);
      break;
    case Extra::exclaim:
      c.fill(capsule(cx + 40 * k, cy - bodyRy - 24 * k, cx + 40 * k, cy - bodyRy - 10 * k, 3 * k), kHeart);
      c.fill(ellipse(cx + 40 * k, cy - bodyRy - 3 * k, 3 * k, 3 * k), kHeart);
      break;
    case Extra::question:
      c.fill([&](double x, double y) {
               const double d = std::fabs(std::hypot(x - (cx + 40 * k), y - (cy - bodyRy - 20 * k)) - 6 * k) - 2 * k;
               // The lower-left part of the hook ring is cut away by returning a distance far
               // outside the shape, which leaves the curl of the question mark. The stem and dot
               // are drawn below it.
               return (y > cy - bodyRy - 16 * k && x < cx + 40 * k) ? 99.0 : d;
             },
             kBlue);
      c.fill(capsule(cx + 40 * k, cy - bodyRy - 14 * k, cx + 40 * k, cy - bodyRy - 9 * k, 2 * k), kBlue);
      c.fill(ellipse(cx + 40 * k, cy - bodyRy - 3 * k, 2.4 * k, 2.4 * k), kBlue);
      break;
  }
  (void)kPi;
  return c.toImage();
}

}  // namespace nimbet::samplepet
