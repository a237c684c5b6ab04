// The demo set-up: every resource the scenes draw with, made in one fixed order
// into the current GL context. Runs at start and again after every F1 toggle.
#include "director/demo_setup.h"

#include "app/demo_window.h"
#include "assets/data_archive.h"
#include "assets/embedded_meshes.h"
#include "assets/music_player.h"
#include "effects/butterflies.h"
#include "effects/corridor.h"
#include "effects/flares.h"
#include "effects/metaballs.h"
#include "effects/tunnel.h"
#include "text/logo_letters.h"
#include "text/outline_font.h"
#include "text/printer.h"

#include <GL/gl.h>

TextureImage flareTexture, logoTexture, whiteTexture, gooTexture, surfaceTexture,
    powerlineTexture, powerline2Texture, wallTexture, soluetteTexture, metaTexture,
    powerline3Texture, gogoTexture, farmTexture, factoryTexture, powerline5Texture;

TextureId renderTargetTextures[1];

struct TextureFile {
    const char* fileName;
    TextureImage* image;
};

// Loading order: texture names are generated in this order.
static const TextureFile textureFiles[] = {
    {"flare.tga", &flareTexture},
    {"korlot.tga", &logoTexture},
    {"white.tga", &whiteTexture},
    {"goo2.tga", &gooTexture},
    {"SHtex.tga", &surfaceTexture},
    {"powerline.tga", &powerlineTexture},
    {"powerline2.tga", &powerline2Texture},
    {"wall2.tga", &wallTexture},
    {"soluette.tga", &soluetteTexture},
    {"metatexjalla.tga", &metaTexture},
    {"powerline3.tga", &powerline3Texture},
    {"gogo.tga", &gogoTexture},
    {"farm.tga", &farmTexture},
    {"factory.tga", &factoryTexture},
    {"powerline5.tga", &powerline5Texture},
};

void (*setUpStepDone)(int step) = nullptr;

static void StepDone(int step)
{
    if (setUpStepDone)
        setUpStepDone(step);
}

bool SetUpDemo()
{
    StepDone(0);  // the window and GL context made before the set-up
    // The earlier font's display lists died with the earlier context; only the
    // object itself is left to release.
    delete captionFont;
    captionFont = new OutlineFont(deviceContext, "Arial");
    StepDone(1);

    ballMeshList = BuildMeshDisplayList(ballMesh);
    blobMeshList = BuildMeshDisplayList(blobMesh);
    knotMeshList = BuildMeshDisplayList(knotMesh);
    StepDone(2);

    SetUpFog();
    StepDone(3);

    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    StepDone(4);

    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClearDepth(1.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    StepDone(5);

    LoadPrinterFont("font.tga");
    StepDone(6);

    dataArchive.Open("data/data.dat");  // loose files are tried first anyway
    StepDone(7);

    for (const TextureFile& texture : textureFiles) {
        MemoryFile file = dataArchive.LoadFile(texture.fileName);
        texture.image->LoadTga(file);
    }
    StepDone(8);

    glEnable(GL_TEXTURE_2D);
    StepDone(9);

    CreateEmptyTexture(renderTargetTextures, 512, 3, GL_RGB, 0);
    StepDone(10);

    // Nothing between here and the flare positions draws from the sequence, so
    // every set-up run gives the same field.
    SeedPseudoRandom(250);
    StepDone(11);

    SetUpCorridor();
    SetUpMetaballs();
    StepDone(12);

    if (musicPlayer.Open("data/dorvin_ombrel_clipped.mp3"))
        musicPlayer.Play();
    StepDone(13);

    for (FlareParticle& particle : flareParticles) {
        particle.x = (float)(PseudoRandom() % 80 - 40);
        particle.y = (float)(PseudoRandom() % 80 - 40);
        particle.z = (float)(PseudoRandom() % 100);
    }
    StepDone(14);

    LoadLogoLetters();
    StepDone(15);

    SetUpButterflies();
    StepDone(16);

    StepDone(17);
    return true;
}
