/*
 * Keeps libjpeg's default error manager and replaces only its fatal-error handler.
 */
#include "graphics/private/JpegError.h"

#include "graphics/private/ImageError.h"

jpeg_error_mgr* installJpegErrorExit(JpegErrorManager& manager)
{
    jpeg_error_mgr* errors = jpeg_std_error(&manager.pub);
    errors->error_exit = jpegErrorExit;
    return errors;
}

void jpegErrorExit(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    printImageError("JPEG", manager->name, message);
    // The 1 makes setjmp's second return differ from its direct return of 0.
    std::longjmp(manager->returnPoint, 1);
}
