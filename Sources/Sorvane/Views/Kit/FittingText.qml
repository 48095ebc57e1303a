import QtQuick

// One line of text that shrinks down to `minimumScale` of its size before it is cut with
// an ellipsis. Fonts are set in points (Fonts.font), so the floor is a point size:
// Qt ignores minimumPixelSize for them. Qt fits in whole points.
Text {
    property real minimumScale: 1

    maximumLineCount: 1
    elide: Text.ElideRight
    fontSizeMode: minimumScale < 1 ? Text.HorizontalFit : Text.FixedSize
    minimumPointSize: Math.max(1, Math.round(font.pointSize * minimumScale))
}
