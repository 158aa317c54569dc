// An extended file with every field of its extension area set, an image
// ID, both tables, a postage stamp and a developer directory: the tests of
// kvfinfo's modes for scripts compare all of it.
#pragma once

#include "kvf_builder.h"

inline KvfFixture full_extended() {
    KvfFixture f = extended_fixture();
    KvfFixtureExtension& e = *f.extension;
    e.author_name = "Ada";
    e.author_comments[0] = "first line";
    e.author_comments[2] = "third line";
    e.save_month = 5;
    e.save_day = 17;
    e.save_year = 1991;
    e.save_hour = 13;
    e.save_minute = 5;
    e.save_second = 9;
    e.job_name = "job 7";
    e.job_hours = 1;
    e.job_minutes = 2;
    e.job_seconds = 3;
    e.software_id = "painter";
    e.software_version = 213;
    e.software_version_letter = 'b';
    e.key_color = 0xff102030;
    e.aspect_numerator = 4;
    e.aspect_denominator = 3;
    e.gamma_numerator = 22;
    e.gamma_denominator = 10;
    e.alpha_attribute = 3;
    f.header.image_descriptor = 0x28;
    f.image_id = {'p', 'i', 'c'};
    f.color_correction = std::vector<uint16_t>{};
    f.scan_lines = std::vector<uint32_t>{};
    f.stamp = KvfFixtureStamp{2, 1, {}};
    f.developer_area = developer_directory(3);
    return f;
}
