// Writing a QImage as a KVF file through libkvf's writer, onto a Qt device
// as the bytes come: an extended file, top row first (so that rows go
// out as they are given, never spooled), with a postage stamp made from
// the rows.  Grey images are written grey (type 3), Indexed8 images whose
// every index is inside their colour table colour-mapped (type 1, 24-bit
// entries, or 32-bit with the table's alpha), images with alpha as 32-bit
// true colour with straight alpha, any other as 24-bit; run-length (types
// 9-11) when `run_length` is set.  The QImage's texts Author, Comment,
// Creation Time, Software, Title and Description go into the author name,
// the comment lines, the save date, the software ID, the job name and the
// image ID; a text longer than its field is cut at a character's end, and
// comment lines past the fourth are left out.
#pragma once

#include <QIODevice>
#include <QImage>
#include <QString>

// False with `failure` naming the cause (the writer's refused field, or
// the device's error).
bool kvf_write_image(const QImage& image, bool run_length, QIODevice* device, QString& failure);
