// The pending tone adjustment as the three sliders give it: read from them once per step and
// handed on, so that a step works with one set of values.
#pragma once

namespace mirel {

struct TToneSettings {
    // TrackBar2, in percent.
    int Bright = 100;
    // TrackBar3, in percent.
    int Contrast = 100;
    // TrackBar4: the gamma is 10^(Gamma / 20).
    int Gamma = 0;

    bool Neutral() const { return Bright == 100 && Contrast == 100 && Gamma == 0; }
};

} // namespace mirel
