// Limits Qt's plugin search to one folder and checks that the image
// formats Qt then offers are its own (those it offers with no plugin folder
// at all) plus "kvf", and that it offers the MIME type image/x-kvf.  False,
// with the reason printed, otherwise.  Needs a QCoreApplication.
#pragma once

#include <QString>

bool use_our_plugin_alone(const QString& plugin_root);
