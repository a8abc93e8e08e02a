#include "UI/Easing.h"

#include <algorithm>

namespace tandrel {

namespace {

// A cubic Bézier from (0,0) to (1,1) with control points (x1,y1), (x2,y2): y for x.
double cubicBezier(double x1, double y1, double x2, double y2, double x) {
    auto coordinate = [](double p1, double p2, double t) {
        double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    double low = 0, high = 1, t = x;
    for (int i = 0; i < 40; ++i) {  // x(t) rises monotonically: bisection converges
        t = (low + high) / 2;
        if (coordinate(x1, x2, t) < x)
            low = t;
        else
            high = t;
    }
    return coordinate(y1, y2, t);
}

}  // namespace

double eased(Easing curve, double progress) {
    double p = std::clamp(progress, 0.0, 1.0);
    if (p == 0.0 || p == 1.0) return p;
    switch (curve) {
        case Easing::linear: return p;
        case Easing::easeIn: return cubicBezier(0.42, 0, 1, 1, p);
        case Easing::easeOut: return cubicBezier(0, 0, 0.58, 1, p);
        case Easing::easeInOut: return cubicBezier(0.42, 0, 0.58, 1, p);
    }
    return p;
}

}  // namespace tandrel
