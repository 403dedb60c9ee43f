/*
 * Turns a fatal libjpeg error into a printed line and a longjmp to returnPoint, which must have
 * been set by then.
 */
#include "graphics/JpegError.h"

#include "core/system/Print.h"
#include "core/text/TString.h"

jpeg_error_mgr* installJpegErrorExit(JpegErrorManager& manager)
{
    jpeg_error_mgr* errors = jpeg_std_error(&manager.pub);
    // Set after jpeg_std_error, which would overwrite it.
    errors->error_exit = jpegErrorExit;
    return errors;
}

void jpegErrorExit(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    printText(TString("JPEG error: ") + message + "\n");
    // The cast needs pub to be the first member of JpegErrorManager.
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->returnPoint, 1);
}
