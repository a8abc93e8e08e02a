#pragma once

namespace tandrel {

// The standard cubic timing curves of animations: progress 0...1 in, eased progress out.
enum class Easing { linear, easeIn, easeOut, easeInOut };

double eased(Easing curve, double progress);

}  // namespace tandrel
