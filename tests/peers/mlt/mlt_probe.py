#!/usr/bin/python3
# Reads a "tavlo" producer through the editors' framework's Python binding,
# for the tests of the module.
#   mlt_probe.py props RESOURCE            every property of the producer as JSON
#   mlt_probe.py frames RESOURCE OUT POS…  the pictures (packed 4:2:2) at POS…, in
#                                          that order, back to back into OUT; prints
#                                          the producer's session count and length as JSON
# Exit status: 0 success, 3 no producer for RESOURCE, 4 a frame without picture.
import json
import sys

import mlt7 as mlt


def main():
    mlt.Factory().init()
    profile = mlt.Profile()
    producer = mlt.Producer(profile, "tavlo:" + sys.argv[2])
    if not producer.is_valid():
        print("no producer for " + sys.argv[2], file=sys.stderr)
        return 3
    # The editor's profile follows the clip, as an editor's does for its
    # first clip: no scaling between the two.
    profile.from_producer(producer)
    if sys.argv[1] == "props":
        props = {producer.get_name(i): producer.get(i) for i in range(producer.count())}
        print(json.dumps(props))
        return 0
    width = producer.get_int("meta.media.width")
    height = producer.get_int("meta.media.height")
    with open(sys.argv[3], "wb") as out:
        for position in sys.argv[4:]:
            producer.seek(int(position))
            frame = producer.get_frame()
            image = mlt.frame_get_image(frame, mlt.mlt_image_yuv422, width, height)
            if image is None or len(image) != width * height * 2:
                print("no picture at " + position, file=sys.stderr)
                return 4
            out.write(image)
    print(json.dumps({"sessions": producer.get_int("tavlo.sessions"), "length": producer.get_length()}))
    return 0


sys.exit(main())
