// gl_layer.h — OpenGL 1.1 as the demo calls it, in the browser. emscripten's
// fixed-function emulation (-sLEGACY_GL_EMULATION) does matrices, lighting,
// fog, texturing and blending over WebGL; what it lacks or gets wrong is done
// here, and the build includes this header ahead of every source file of the
// demo (-include), so that the demo's GL calls named below reach this layer
// instead of the emulation. The demo's code stays as it is.
//
// Done here: display lists (with the current normal, colour and texture
// coordinates a list leaves or inherits); glBegin/glEnd batches (kept on our
// side and drawn as client arrays, so that normals, colours and texture
// coordinates outside glBegin hold as GL says); glPolygonMode(GL_LINE) and
// culling in it; lighting, per vertex as GL does it (glLightfv, glMaterialf(v)
// with GL_EMISSION, two-sided with glLightModeli, normals as long as the
// modelview makes them); sphere-map and object-linear texture generation;
// glIsEnabled(GL_TEXTURE_2D);
// the GL_POLYGON_MODE, GL_BLEND_SRC/DST and GL_MATRIX_MODE queries;
// glDrawBuffer and the hints (nothing to do on WebGL); texture uploads in
// formats WebGL 1 does not take (GL_RGBA8, BGR, GL_UNSIGNED_INT, one-component
// internal formats); gluBuild2DMipmaps and gluLookAt.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>

#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif
#ifndef GL_BGRA_EXT
#define GL_BGRA_EXT 0x80E1
#endif

void LayerBegin(GLenum mode);
void LayerEnd();
void LayerVertex2f(GLfloat x, GLfloat y);
void LayerVertex2i(GLint x, GLint y);
void LayerVertex3f(GLfloat x, GLfloat y, GLfloat z);
void LayerTexCoord2f(GLfloat s, GLfloat t);
void LayerTexCoord2fv(const GLfloat* v);
void LayerNormal3f(GLfloat x, GLfloat y, GLfloat z);
void LayerColor3f(GLfloat r, GLfloat g, GLfloat b);
void LayerColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void LayerColor4fv(const GLfloat* v);
void LayerTranslatef(GLfloat x, GLfloat y, GLfloat z);

GLuint LayerGenLists(GLsizei range);
void LayerNewList(GLuint list, GLenum mode);
void LayerEndList();
void LayerCallList(GLuint list);

void LayerMaterialf(GLenum face, GLenum pname, GLfloat param);
void LayerMaterialfv(GLenum face, GLenum pname, const GLfloat* params);
void LayerLightfv(GLenum light, GLenum pname, const GLfloat* params);
void LayerLightModeli(GLenum pname, GLint param);
void LayerPolygonMode(GLenum face, GLenum mode);
void LayerLineWidth(GLfloat width);
void LayerTexGeni(GLenum coord, GLenum pname, GLint param);
void LayerEnable(GLenum cap);
void LayerDisable(GLenum cap);
GLboolean LayerIsEnabled(GLenum cap);
void LayerGetIntegerv(GLenum pname, GLint* params);
void LayerBlendFunc(GLenum source, GLenum destination);
void LayerMatrixMode(GLenum mode);
void LayerDrawBuffer(GLenum buffer);
void LayerHint(GLenum target, GLenum mode);
void LayerPixelStorei(GLenum pname, GLint param);
void LayerTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                     GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);
void LayerShadeModel(GLenum mode);
GLint LayerBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                          GLenum format, GLenum type, const void* data);
void LayerLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY,
                 GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ);

#ifndef OSTRAVEN_GL_LAYER_ITSELF
#define glBegin LayerBegin
#define glEnd LayerEnd
#define glVertex2f LayerVertex2f
#define glVertex2i LayerVertex2i
#define glVertex3f LayerVertex3f
#define glTexCoord2f LayerTexCoord2f
#define glTexCoord2fv LayerTexCoord2fv
#define glNormal3f LayerNormal3f
#define glColor3f LayerColor3f
#define glColor4f LayerColor4f
#define glColor4fv LayerColor4fv
#define glTranslatef LayerTranslatef
#define glGenLists LayerGenLists
#define glNewList LayerNewList
#define glEndList LayerEndList
#define glCallList LayerCallList
#define glMaterialf LayerMaterialf
#define glMaterialfv LayerMaterialfv
#define glLightfv LayerLightfv
#define glLightModeli LayerLightModeli
#define glPolygonMode LayerPolygonMode
#define glLineWidth LayerLineWidth
#define glTexGeni LayerTexGeni
#define glEnable LayerEnable
#define glDisable LayerDisable
#define glIsEnabled LayerIsEnabled
#define glGetIntegerv LayerGetIntegerv
#define glBlendFunc LayerBlendFunc
#define glMatrixMode LayerMatrixMode
#define glDrawBuffer LayerDrawBuffer
#define glHint LayerHint
#define glPixelStorei LayerPixelStorei
#define glTexImage2D LayerTexImage2D
#define glShadeModel LayerShadeModel
#define gluBuild2DMipmaps LayerBuild2DMipmaps
#define gluLookAt LayerLookAt
#endif
