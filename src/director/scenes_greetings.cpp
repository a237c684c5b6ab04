// Greetings (9) and credits (10). Both draw lit, with the light and two-sided
// settings that scene 7's shiny blob left, so their colours do not tint.
#include <GL/gl.h>

#include "assets/embedded_meshes.h"
#include "director/demo_setup.h"
#include "director/scenes.h"
#include "text/projection_2d.h"

// ---- scene 9: greetings --------------------------------------------------------

struct GreetingLine {
    float shownAfter;  // SceneTime strictly after which the line stays
    const char* text;
    double heightFraction;  // of the screen height, for the caption's y
};

static const GreetingLine greetingLines[] = {
    {0.0f, "Greets!", 0.1},
    {1.0f, "Rivet Crew", 0.2},
    {2.0f, "Slagheap", 0.3},
    {3.0f, "Coalface", 0.4},
    {4.0f, "Voltwerk", 0.5},
    {5.0f, "Smokestack", 0.6},
    {6.0f, "Gantry", 0.7},
    {7.0f, "Pylon Kids", 0.8},
    {8.0f, "Furnace", 0.9},
};

void DrawGreetingsScene(float sceneTime)
{
    Begin2D();
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    for (const GreetingLine& line : greetingLines) {
        if (sceneTime > line.shownAfter)
            DrawSceneCaption(line.text, screenWidth / 2, screenHeight * line.heightFraction);
    }
    End2D();
    glEnable(GL_TEXTURE_2D);

    glPushMatrix();
    glScalef(2, 1, 1);
    glTranslatef(0, 0, -2);
    glBindTexture(GL_TEXTURE_2D, farmTexture.textureId);
    DrawUnitSquare();
    glPopMatrix();
}

// ---- scene 10: credits over a backdrop with a wire knot ------------------------

void DrawCreditsScene(float sceneTime)
{
    Begin2D();
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    if (sceneTime > 0.0f && sceneTime < 15.0f)
        DrawSceneCaption("code'n Stuff: Kal", screenWidth / 2, screenHeight * 0.1);
    if (sceneTime > 5.0f && sceneTime < 18.0f)
        DrawSceneCaption("Music: Dorvin", screenWidth / 2, screenHeight * 0.9);
    End2D();

    glEnable(GL_TEXTURE_2D);
    glPushMatrix();
    glScalef(2, 1, 1);
    glTranslatef(0, 0, -2);
    glBindTexture(GL_TEXTURE_2D, factoryTexture.textureId);
    DrawUnitSquare();
    glPopMatrix();

    // Lines of width 3, still textured with the backdrop.
    glPushMatrix();
    glColor3f(1, 1, 1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glLineWidth(3);
    glScalef(0.25f, 0.25f, 0.25f);
    glTranslatef(-0.8f, 0, -1.0f);
    glRotatef(30, 1, 0, 0);
    glRotatef(sceneTime * 20, 0, 1, 0);
    glRotatef(sceneTime * 20, 1, 0, 0);
    glCallList(knotMeshList);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1);
    glPopMatrix();
}
