import QtQuick

// A spring as the designs give it: `response`, the time of one undamped swing in seconds,
// and `dampingFraction` (1 comes to rest without overshoot). Qt Quick moves its springs
// in steps of 16 ms, adding `spring` × distance − `damping` × velocity to the velocity at
// each step, so both are the continuous spring's constants times the step.
SpringAnimation {
    property real response: 0.45
    property real dampingFraction: 0.88
    readonly property real angularFrequency: 2 * Math.PI / response

    spring: angularFrequency * angularFrequency * 0.016
    damping: 2 * dampingFraction * angularFrequency * 0.016
    epsilon: 0.01
}
