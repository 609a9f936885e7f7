# Precompiled headers: the Qt, QCoro and standard headers that nearly every file
# includes are parsed once per build instead of once per file.
#
# GCC takes a precompiled header only where the code-generation flags match and
# every macro defined when it was built is defined the same way where it is used
# (a user may define more). So each header set is built by a target of its own
# that carries nothing but the usage requirements of the libraries its users all
# link, and the users take it with REUSE_FROM. A header set that a target cannot
# use shows as an -Winvalid-pch warning and the headers are then read as text.

set(VELMORA_COMMON_HEADERS
  <algorithm> <chrono> <functional> <map> <memory> <optional> <stdexcept> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QList> <QObject> <QPointer> <QSet>
  <QString> <QStringList> <QTimer> <QUrl>
  <QApplication> <QCheckBox> <QComboBox> <QHBoxLayout> <QLabel> <QLineEdit> <QPainter>
  <QPlainTextEdit> <QPushButton> <QScrollArea> <QToolButton> <QVBoxLayout> <QWidget>
  <qcoro/qcorotask.h> <qcoro/qcorotimer.h>)

# velmora_header_set(NAME HEADERS <header>... LIBRARIES <library>...)
function(velmora_header_set name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "HEADERS;LIBRARIES")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp CONTENT "")
  add_library(${name} OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# Every library and program of the tree links these.
velmora_header_set(VelmoraCommonHeaders
  HEADERS ${VELMORA_COMMON_HEADERS}
  LIBRARIES Qt6::Core Qt6::Gui Qt6::Widgets QCoro6::Core)
