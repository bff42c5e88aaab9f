// The picture set: the engine's document object. It owns the ordered list of picture records
// (fitted pictures first), the project-wide lens and output settings, the undo and fit
// snapshots, the progress and break state of long jobs and the working areas of the fitting
// and rendering engine. The engine's operations are member functions of this class; it
// reports to the document only through its host.
//
// Directions on the sphere are CDPoint (x = longitude, y = latitude, radians); output points
// are int pairs in output pixels; points inside a picture are int pairs in its pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/basic_types.h"
#include "common/value_types.h"
#include "picset/fit_candidate.h"
#include "picset/kpic.h"

class CArchive;
class CMcHost;

// Search flavour of the automatic fit: -2 plain fit (also the start value), 2 fit around
// 360 degrees, 3 row driver running. Readers test it by thresholds.
extern int FitMode;
// Set to 1 by SetEngineModeFlags (0 before): the engine mode flag selects thresholds of the
// fit measures; the numbered-message flag makes the engine send message numbers as text.
extern int EngineModeFlag;
extern int NumberedMessageFlag;
void SetEngineModeFlags();

// The background linking's memory of the picture and feature cell it tried last: none and
// (-1, -1) at start, again whenever a picture set is created, and the picture is forgotten
// when its record is deleted.
extern CKpic* LastFeaturePicture;
extern CPoint LastFeatureCell;
void ResetFeatureLinking();
// Empties the candidate list that a drag keeps between mouse moves.
void ResetDragCandidates();

// How an offset scan weighs a candidate's roll and pitch against its neighbour's: as the fit
// in progress does (Fit around 360 holds both close to the row's), the row's wider try (the
// roll as the pair match weighs it), or as a plain Fit's pair match does (a hand-held camera
// rolls and tilts its neighbours apart).
enum class ScanWeights { Fit, MilderRoll, PlainPair };

// The two neighbours of the home row where the row's two walks (from the base picture, and
// back over the row's ends) met without a closing point between them; none where they did not
// meet so.
struct RowMeeting {
    CKpic* left = nullptr;
    CKpic* right = nullptr;
};

class CMcCore {
public:
    CMcCore();
    virtual ~CMcCore();
    CMcCore(const CMcCore&) = delete;
    CMcCore& operator=(const CMcCore&) = delete;

    static CMcCore* CreateObject();

    // ---- Picture list ----------------------------------------------------------------------
    // Paths compare without regard to letter case.
    CKpic* GetPictureAt(int index) const;
    int GetPictureCount() const { return static_cast<int>(m_Pictures.size()); }
    CKpic* GetFirstPicture() const;
    CKpic* FindPictureByPath(const std::string& path) const;
    int FindPictureIndex(const std::string& path) const;
    int GetFittedCount() const { return m_FittedCount; }
    int CountReadyPictures() const;
    void DeleteAllPictures();
    void RemovePictureAt(int index);
    void MovePictureToEnd(const std::string& path);
    CKpic* OpenPicture(const std::string& path);
    // The same, with the outcome: 1 opened or found, -1 no such file, -2 not a supported
    // image, -5 out of memory (the list is left as it was).
    CKpic* OpenPicture(const std::string& path, int& result);
    int DeletePicture(int index);
    void SortPlacedFirst();
    int EnsurePictureImage(CKpic* picture);
    void EnsureAllPictureImages();
    void SetProjection(int code);
    int GetProjection() const { return m_Projection; }
    int InitPictureFocal(CKpic* picture);

    // Accessors of the facade. The focal mode setter writes the setting and the flag.
    void SetFocalMode(int mode)
    {
        m_FocalModeSetting = mode;
        m_IndividualFocal = mode;
    }
    int GetFocalMode() const { return m_FocalModeSetting; }
    int GetJobMode() const { return m_JobMode; }
    void SetJobMode(int mode) { m_JobMode = mode; }
    int GetBlendStrength() const { return m_BlendStrength; }
    void SetBlendStrength(int strength) { m_BlendStrength = strength; }
    int GetOverlapMode() const { return m_OverlapMode; }
    void SetOverlapMode(int mode) { m_OverlapMode = mode; }
    double GetCommonFocal() const { return m_CommonFocal; }

    // ---- Project file ----------------------------------------------------------------------
    int Serialize(CArchive& ar);
    int SerializeProject(CArchive& ar);
    int StoreProject(CArchive& ar);
    int LoadProject(CArchive& ar);
    int LoadProjectMcl(CArchive& ar);
    // -3 when the user cancelled the search for moved files (the list is then emptied).
    // Sets m_ChangedOnLoad when a photo was left out or found with another size, and
    // m_PicturesInFile to the number of photos the file named.
    int RelocatePictureFiles(const std::string& projectPath);

    // ---- Placement anchor, outlines, bounding rectangle ------------------------------------
    int NotifyHost(int code, const std::string* object = nullptr);
    int SetPicturePlacement(const std::string& path, CPoint pixel);
    CRect GetPictureOutline(CKpic* picture);
    int UpdateBoundingRect();
    void ExtendBoundingRect(CKpic* picture);
    CRect MapPictureRect(CKpic* from, CKpic* into);
    int HitTestPicture(CKpic* picture, int x, int y, int size, int margin);
    int GetLensFigures(double& focal35, double& horizontalDegrees, double& verticalDegrees,
                       double& sensorWidth, double& sensorHeight);

    // ---- Control-point pairing and link upkeep -------------------------------------------
    CKpic* FindPartnerPoint(CKpic* picture, int32_t id, int& slot);
    CKpic* FindUniquePartner(CKpic* picture, int32_t id, int& slot);
    CKpic* FindPictureCovering(CKpic* picture, CDPoint direction);
    CKpic* FindNearestFittedPicture(CKpic* picture, CDPoint direction);
    void ResolvePointPartners(CKpic* picture);
    void RepairPointLinks(CKpic* picture);
    CKpic* AddPartnerPoint(CKpic* picture, int32_t id, CDPoint direction);
    CKpic* FindFeatureInCoveringPicture(CKpic* picture, CDPoint& direction);
    CKpic* CreatePointAtFeature(CKpic* picture, CDPoint& pixel);
    int CreatePointPair(CKpic* picture, CKpic* neighbour);
    void RemoveControlPoint(CKpic* picture, int slot);
    // An id for a new point that no slot of the set's pictures holds: the ids come from the
    // clock and a counter of this run of the program, and a project saved by another run a few
    // seconds before can hold the same ones.
    int32_t NewPointId() const;
    void RemoveAutoPoints(CKpic* picture);
    void ResetPicture(CKpic* picture);
    void PruneBrokenLinks();
    void GetPointMarks(CKpic* picture, std::vector<MarkPoint>& marks);
    void CollectOpenPoints();

    // ---- Focal refresh, reset, un-fit and undo snapshots -----------------------------------
    int SetCommonFocal(double focal);
    int ApplyDefaultFocal(const std::string& path);
    int RefreshAllPictures();
    int RefreshPictureGeometry();
    int ResetAllPictures();
    int UnfitAll();
    int UnfitFromPicture(CKpic* picture);
    int UnplaceUnfitted();
    int SaveFitSnapshot();
    int SaveUndoSnapshot();
    int RestoreUndoSnapshot();

    // ---- Control-point matching and the fit pass -----------------------------------------
    int MatchControlPoint(CKpic* picture, int slot, double step, int window);
    int SearchMatchWindow(CKpic* partner, CKpic* picture, CDPoint partnerPixel, CDPoint pixel,
                          double step);
    CPoint SearchMatchSpiral(int window);
    int RefinePointPosition(CKpic* picture, int slot);
    void MatchPicturePointsWith(CKpic* picture, double step, int window);
    void MatchFittedPictures(double step, int window);
    void MatchPicturePoints(CKpic* picture);
    void MatchAllPictures();
    int RematchPoint(CKpic* picture, int slot);
    int CountLinkedPoints();
    int OptimizeFit();

    // ---- Common focal, lens parameters, background step ----------------------------------
    double SearchCommonFocal();
    double EvaluateSharedFocal();
    double ScoreFocal(double focal);
    double ScoreSharedFocal(double focal);
    void SearchLensRadius();
    void SearchDistortionAtFocal();
    void OptimizeDistortion();
    void ResetPictureCentre(CKpic* picture);
    void UpdateLensScale(CKpic* picture);
    void UpdateLensModel(double radiusOverride);
    // Builds the lens table (one for the whole program) for the set's own distortion and radius
    // parameter, as a project read from a file brings them.
    void RebuildSetLensTable();
    void ForgetLensModel();
    void ForgetLensSearch();
    int IdleStep(int level);
    int AutoLinkStep();
    int TransferOpenPoint(CKpic* picture);
    int EvaluateFeatureWindows(CKpic* picture);

    // ---- Conversions between sphere, output plane, raster and pictures; break polling ----
    CDPoint SphereToPlane(CDPoint direction) const;
    CDPoint PlaneToSphere(CDPoint plane) const;
    CPoint SphereToPixel(CDPoint direction) const;
    CDPoint PixelToSphere(int x, int y) const;
    CDPoint OutputToPlane(int x, int y) const;
    CDPoint OutputToPlaneD(CDPoint p) const;
    CDPoint PlaneToOutput(CDPoint plane) const;
    CPoint PixelToPicture(CKpic* picture, int x, int y) const;
    CPoint PixelToPictureD(CKpic* picture, double x, double y) const;
    CPoint PictureToPixel(CKpic* picture, int x, int y) const;
    CRect GetOutputArea(int centre);
    int PollBreak();
    int GetProgressTick();
    void ResetProgress();

    // ---- Render set-up and renderer --------------------------------------------------------
    int SetupRender(int left, int top, int right, int bottom, int width, int height, int shape);
    int SetupRenderByWidth(int left, int top, int right, int bottom, int width, int shape);
    int SetRenderArea(int left, int top, int right, int bottom, int width, int height);
    int SetRenderAreaByWidth(const CRect& area, int width);
    int GetRenderSpanDegrees();
    int AllocateRenderBlocks();
    void OrderRenderPictures();
    void BuildFilterTables();
    int RenderPictures(int band, CPixelArray& pixels);
    int RenderOnePicture(int band, CKpic* picture, int radius);
    bool PictureCoversBlock(CKpic* picture, int x0, int y0);

    // ---- Automatic fit -------------------------------------------------------------------
    // -5 (kResultOutOfMemory) when memory ran short during the fit: the pictures it could not
    // finish are left unfitted and the user has been told (by the host's load or message 10).
    int RunAutoFit();
    // The fit itself, which RunAutoFit runs and guards against memory running out; `goingOn` for
    // a plain fit's second round, going on from the pictures its first round kept.
    int RunAutoFitSteps(bool goingOn = false);
    // The fit of a set of soft photos: at half their size, and where that does not place every
    // photo, once more at full size from where it started; the fit that placed more is kept.
    int FitAtTheScaleOfTheirDetail();
    // Records that a step ran short of memory: `told` when the host has already said so.
    void NoteMemoryShort(bool told);
    // Where a row's walk takes its focal from: the focal the camera wrote (the layout's where
    // it wrote none), or the focal the row's first steps measured over its turn.
    enum class RowFocalStart { Camera, Measured };
    // Which lens a row's walk places its pictures through: the one the model starts from (or
    // searched on a step that fails on its misfit alone), or one searched once the walk has
    // placed its first few pictures.
    enum class RowWalkLens { AsItStarts, SearchedEarly };
    int FitAllPictures(RowFocalStart start = RowFocalStart::Camera, RowWalkLens lens = RowWalkLens::AsItStarts);
    int FitNextPicture(int reachable, bool acrossEmptyCells = false);
    // rollTurn: the turn of the neighbour's roll the picture is tried from (an extra try of a
    // picture whose passes from the neighbour's own roll all failed).
    int FitPictureFromCandidates(CKpic* partner, CKpic* picture, int code, int pass, double rollTurn = 0.0,
                                 ScanWeights weights = ScanWeights::Fit);
    int FindInitialPairs();
    int FindPairCandidates(CKpic* partner, CKpic* picture, int code, int pass);
    double MeasureRowEnds();
    bool LayClosingPoint(CKpic* leftSide, CKpic* rightSide, bool keep);
    // meeting: cleared, then set where the walks met without a closing point.
    int PlaceRemainingPictures(RowMeeting* meeting = nullptr, RowWalkLens lens = RowWalkLens::AsItStarts);
    // reach 0: the row search's scan; 1: the pair match's reference and window with its milder
    // roll weight, the second try where the first gives no match that passes.
    int SearchPicturePosition(CKpic* partner, CKpic* picture, int code, int reach = 0, double rollTurn = 0.0);
    // Five fitted points or more within the tolerance: what keeps a picture of a row fitted.
    bool PassesRowAcceptance(const CKpic* picture) const;
    // A fitted picture whose fit score stands far above the other fitted pictures' scores.
    bool IsScoreOutlier(const CKpic* picture) const;
    // Whether a fit score stands far above the scores of the fitted pictures but `except`.
    bool ScoreStandsOut(double score, const CKpic* except) const;
    // A fitted picture whose own focal leaves that of the other photos of its camera.
    bool LeavesItsCameraFocal(const CKpic* picture) const;
    // Sends such pictures back to unfitted where they lie, ready to be tried again; how many.
    int TakeBackScoreOutliers();
    // Sends `pictures` back so, with the pictures their points alone held; how many of them.
    int TakeBackPictures(const std::vector<CKpic*>& pictures);
    // Sends back to unfitted every fitted picture but `base` whose score stands out or whose
    // focal leaves its camera's; how many. A picture whose score no longer stands out once the
    // points its others do not bear out are dropped keeps its place.
    int UnfitPicturesStandingOut(const CKpic* base);
    // Sends back to unfitted every fitted picture but `base` whose score stands out or whose
    // focal leaves its camera's, with no point dropped and nothing tried again, and then the
    // pictures that share a fitted point with no other; how many.
    int UnfitPicturesLeftStandingOut(const CKpic* base);
    // Sends back to unfitted every fitted picture but the base that shares no fitted point with
    // another fitted picture; how many.
    int UnfitPicturesTiedToNone();
    // Finds the first link of the home row whose two pictures share fitted points while their
    // overlap agrees neither way as a closed row's links must, and sends back to unfitted the
    // row's pictures beyond it, seen from the base picture; how many.
    int UnfitBeyondLinksNotBorneOut();
    // Sends back to unfitted the pictures of the home row past the link between columns `left`
    // and `left` + 1, seen from the base picture; how many of them were fitted.
    int UnfitRowPastLink(int left);
    // The fewest points within the fit tolerance that a picture of the row needs to meet the bar.
    static constexpr int RowAcceptancePoints = 5;
    // Whether a closing keeps the home row held: every picture of row 0 among `heldBefore` (the
    // fitted pictures that met the bar before it) is fitted and still meets the bar, with
    // `fewestPoints` points within the fit tolerance.
    bool ClosingKeepsTheRowHeld(const std::vector<const CKpic*>& heldBefore,
                                int fewestPoints = RowAcceptancePoints) const;
    // Whether the points fit better after a closing than the mean fit scores before it, of every
    // fitted picture (`score`) or of the photos of the home row (`rowScore`), say.
    bool ClosingFitsThePointsBetter(double score, double rowScore) const;
    // Where the walks met between columns `left` and `left` + 1 of the home row (both pictures
    // fitted, their turns more than half a turn apart) and the two pictures' overlap does not
    // agree as a whole both ways, sends back to unfitted the row's pictures past that seam, seen
    // from the base picture; how many. Where the two are no longer such a seam (the pictures past
    // it placed again from the base picture's side), the row's two ends are looked at so, when no
    // point ties them.
    int UnfitPastMeetingNotBorneOut(int left);
    // Where a plain fit's walks met inside the home row (two fitted photos of the row, next to
    // each other among its fitted ones, their turns more than half a turn apart), how far
    // (radians) the gap between them misses as many of the row's other steps as their cells
    // span; 0 where the walks did not meet inside the row.
    double WalksMeetingGapMiss() const;
    // The fitted pictures above and below the home row whose overlaps do not bear them out: one
    // whose overlap with a fitted photo of the home row can be measured and agrees with none of
    // them either way as a row step must (OverlapAgreement), or, where none can be measured,
    // agrees with no fitted picture it overlaps; also one that agrees closely with no fitted
    // picture it overlaps; with `byViewsBeside` (around 360), also one whose overlap disagrees
    // both ways with a view off the row that the row bears out.
    std::vector<CKpic*> OffRowPicturesNotBorneOut(bool byViewsBeside = false);
    // Sends back to unfitted every group of fitted pictures that no chain of points ties to the
    // base picture and whose overlap with a fitted neighbour that one does tie does not agree
    // as a whole; how many pictures.
    int UnfitGroupsOffTheirNeighbours();
    // Orders the fitted pictures so that each comes after a picture it shares a point with
    // (where one does), the base picture first: a picture finds the partners of its points
    // only in front of it, and one listed before all of them is held by none.
    void ListTiedAfterTheirPartners();
    // Gives each fitted picture held by few points more, sought where it lies, where they bear
    // out its place; how many.
    int HoldThinlyHeldPictures();
    bool OpenRowSeam(CKpic* left, CKpic* right);
    bool ClosingPairAgrees(CKpic* left, int leftSlot, CKpic* right, int rightSlot);
    // Closes the turn of a row that a plain fit walked over its ends, at the two neighbours
    // where its walks met, tied by no point: how far their places miss the match of their
    // overlap corrects the focal, and the row is re-solved on it, until the miss stops
    // shrinking. False when their overlap gives no match that holds. `a` lies on `b`'s left over
    // the seam (at the row's ends, a is the right end). Two pictures that lie farther apart than
    // the probes reach are matched as a closed row's ends are, and the focal may then move as far
    // as a walk's can be off. `firstMiss`, when given, receives how far (radians, along the row)
    // their places missed the match before the focal was moved; it is left as it is where no
    // match held.
    bool CloseTurnAtMeeting(CKpic* a, CKpic* b, double* firstMiss = nullptr);
    // How far from where their places put it `b`'s image shows `a`'s pixel `centre`, read off
    // probes laid around it (pixels of `b`); false when the probes find no match that holds.
    bool SeamShift(CKpic* a, CKpic* b, CDPoint centre, CDPoint& shift);
    // Probes laid around `centre` (a pixel of `left`) where the two pictures lie and sought
    // again in `right`, `lead` from there: each found one's offset from the centre and how far
    // off it was found. With `onDetail`, where too few are found, more are laid on the detail
    // of `left` around the centre.
    void LayProbes(CKpic* left, CKpic* right, CDPoint centre, std::vector<std::pair<CDPoint, CDPoint>>& moves,
                   CDPoint lead = CDPoint(), bool onDetail = false);
    // meeting: where the walks met without a closing point, the pair the row is opened at
    // when its pictures are tied all round by points.
    int Close360Loop(const RowMeeting& meeting = RowMeeting(), double* heightMiss = nullptr);
    // The points of a picture that its other points do not bear out, dropped (the picture
    // solved again without them); how many. Every fitted picture but the first, or those laid
    // in a cell above or below the home row (there the points that agree with the most others
    // stand first, and the lens is taken as settled).
    // `lensSettled`: the set's lens and focal are searched (a closed turn, the end of a plain
    // fit), and a smaller gain will do.
    int DropStrayPoints(CKpic* picture, bool lensSettled = false);
    int DropStrayRowPoints();
    int DropStrayPointsOffTheRow();
    int DropStraysOfAPair(CKpic* picture);
    // Gives every fitted picture but the first the common focal and solves it again on its
    // points (a row is no longer levelled by shifting optical centres). Always 1.
    int TiltRow();
    // `weights`: how the candidates' roll and pitch are weighed (ScanWeights).
    int ScanOffsets(CKpic* partner, const CRect& searchRect, CKpic* picture, CPoint referencePixel,
                    FitCandidateList& candidates, ScanWeights weights = ScanWeights::Fit);
    double ScorePairOverlap(CKpic* partner, CKpic* picture, int x, int y, int samples, double bound);
    // The fine score, on the quarter level; with `atScale`, on the level whose cell spans about
    // a third of a degree for the picture's focal: the quarter level, or the sixteenth for views
    // of focal 1530 pixels or longer.
    double ScorePairOverlapFine(CKpic* partner, CKpic* picture, CPoint pixel, bool atScale = false);
    double ScorePairOverlapQuick(CKpic* partner, CKpic* picture, CPoint pixel);
    int MatchPicturePair(CKpic* partner, CKpic* picture, int code, int pass, double rollTurn = 0.0,
                         ScanWeights weights = ScanWeights::Fit);
    int MatchPicturePairOnce(CKpic* partner, CKpic* picture, int code, int pass, double rollTurn,
                             ScanWeights weights = ScanWeights::Fit);
    bool OverlapAgreesAsAWhole(CKpic* partner, CKpic* picture, double share = 0.3, bool atScale = false);
    // The share that OverlapAgreesAsAWhole compares: the overlap's colour difference as placed
    // over its mean with the picture turned aside; negative where the overlap cannot be measured.
    double OverlapAgreement(CKpic* partner, CKpic* picture, bool atScale = false);
    // Whether two neighbours of a closed row agree as a whole well enough for the row to be
    // reported closed.
    bool RowLinkHolds(CKpic* left, CKpic* right);
    // Whether they agree so seen from either side: a photo far brighter than its neighbour, its
    // sky burnt out, kept 0.56 of a pose beside it seen from the neighbour, 0.24 from itself.
    bool RowLinkHoldsEitherWay(CKpic* a, CKpic* b);
    // Whether a picture off the home row, placed beside a neighbour of its own row, is borne out
    // as a whole (OverlapAgreesAsAWhole, as a row step's must agree) by its overlap with that
    // neighbour or with a fitted photo of the home row.
    bool OffRowStepBorneOut(CKpic* partner, CKpic* picture);
    // Whether every picture of a closed row whose score stands out agrees with its neighbours in
    // the row as a whole (RowLinkHolds); false for such a picture off the row or without one.
    bool ScoreOutliersBorneOut();
    int RefineMatchedPicture(CKpic* picture);
    int FitMatchedPicture(CKpic* picture, CPoint pixel, CPoint outputPixel, double rollTurn = 0.0);

    // ---- Placement by drop and drag, finishing a move ------------------------------------
    int PlaceDroppedPicture(const std::string& path, CPoint picturePoint, CPoint outputPoint,
                            int refineMode, int searchMode, double rollChange);
    int PlacePictureAtPoint(const std::string& path, CPoint picturePoint, CPoint outputPoint);
    void SavePictureState(CKpic* picture);
    void RestorePictureState(CKpic* picture);
    int DragPicture(LabeledPoint& request, CPixelArray& preview, CPoint* dragPoint, int scale);
    int MovePictureToPoint(CKpic* picture, CPoint picturePoint, CPoint outputPoint, double roll);
    long double WindowColourScore(CKpic* partner, int x, int y, const CPixelArray& samples, int side,
                                  int scale, int reach);
    int FinishMove(int x, int y, double turn);
    int FindRegionAt(PointEntry& entry, int x, int y);

    // ---- Layout grid and base-picture corrections ------------------------------------------
    CKpic* FindPictureAtHomeCell();
    // The first picture of the list lying in a cell of the layout; none when the cell is empty.
    CKpic* PictureAtLayoutCell(CPoint cell) const;
    // The fit's layout grid takes in the pictures laid at cells with -reach <= column, row < reach.
    static constexpr int LayoutGridReach = 20;
    static bool IsLayoutGridCell(CPoint cell);
    CRect GetUsedCellsRect();
    void BuildLayoutGrid();
    int CountConnectedPictures(int statusLimit, int& count);
    int PrepareGridCandidates(int statusLimit, int& count);
    // With acrossEmptyCells, a picture off the home row also has the next picture of its row
    // beyond an empty cell as a side neighbour (a row laid over every second column); with
    // overTheEnds as well, the columns of that row wrap around the home row's (a closed turn).
    FitCandidate BestGridCandidate(int statusLimit, bool acrossEmptyCells = false, bool overTheEnds = false);
    FitCandidate CellNeighbourCandidate(CKpic* picture, int statusMin, bool acrossEmptyCells = false,
                                        bool overTheEnds = false);
    long double PlacementPenalty(CKpic* picture, CDPoint direction, double roll);
    int AdjustBaseAnchor();
    int LevelPanorama();

    // ---- Refining one picture ------------------------------------------------------------
    int RefinePicture(CKpic* picture, CPoint picturePoint, CPoint outputPoint, int refineMode);
    int ConsolidatePicture(CKpic* picture);
    int ImprovePointMatch(CKpic* picture, int slot);
    int SeedControlPoints(CKpic* picture, CPoint picturePoint, CPoint outputPoint);
    int SetPointAtPixel(CKpic* picture, CPoint picturePoint, CPoint outputPoint);
    int AimPictureAtSphere(CKpic* picture, CPoint picturePoint, CDPoint direction);

    // ---- Per-picture fitting steps and layout cells ----------------------------------------
    int RefitPicture(CKpic* picture, int slot, int notify);
    void SolveFromPointPairs(CKpic* picture);
    int SolveFocalFromPointPairs(CKpic* picture);
    void PreparePicture(CKpic* picture);
    void CentreFirstPicture(CKpic* picture);
    void AdoptMeanFocal(CKpic* picture, CKpic* reference);
    void CopyRollFromNeighbour(CKpic* picture, CKpic* reference);
    void AimFirstPointAtTarget(CKpic* picture);
    void UpdatePictureGeometry(CKpic* picture);
    void CommitPicture(CKpic* picture);
    void CommitPictureAndBounds(CKpic* picture);
    void MarkFitted(CKpic* picture);
    int RefreshCommonFocal();
    int UnfitPicture(const std::string& path);
    int AnchorPictureAt(const std::string& path, CPoint picturePoint, CPoint outputPoint);
    int AssignGridCells();
    CKpic* FindPictureAtCell(const std::vector<CKpic*>& list, CKpic* picture, CPoint cell);
    CKpic* FindNearestFittedNeighbour(const std::vector<CKpic*>& list, CKpic* picture);
    int ListByDistanceFromBase(std::vector<CKpic*>& list);

    // ---- Fields ----------------------------------------------------------------------------
    CMcHost* m_Host = nullptr;              // set once by the facade; not owned
    CRect m_BoundingRect;                   // union of the placed pictures' outlines
    std::vector<std::unique_ptr<CKpic>> m_Pictures; // working order, fitted pictures first
    int32_t m_FitPriority = 5;              // 1 speed, 2 quality
    int32_t m_FitState = 1;                 // fit level stored in the project
    int32_t m_RenderPriority = 5;           // 1 speed, 2 quality
    double m_CommonFocal = 1000.0;          // focal in pixels shared by the pictures
    int32_t m_Projection = 11;              // output projection code
    std::vector<CKpic*> m_RenderList;       // render order; refers to m_Pictures
    int32_t m_FittedCount = 0;              // pictures with status 3 or more at the last sort
    int32_t m_FocalModeSetting = 1;         // the user's choice for m_IndividualFocal
    int32_t m_IndividualFocal = 1;          // 1: each picture has its own focal; 0: shared
    // Fit snapshot and one-level undo: paths and values. The values are doubles so that counts
    // and ids are held exactly and angles, positions and the distortion keep sign and fraction.
    std::vector<std::string> m_FitSnapshotPaths;
    std::vector<double> m_FitSnapshotValues;
    std::vector<std::string> m_UndoSnapshotPaths;
    std::vector<double> m_UndoSnapshotValues;
    double m_UndoLensFactor = 0.0;          // radius of the lens table the undo values were taken with
    CDPoint m_CentreFractions{0.5, 0.5};    // optical centre as a fraction of (w - 1, h - 1)
    double m_Distortion = -0.02;            // lens-distortion coefficient
    double m_LensModelFactor = 0.95;        // radius parameter of the lens model
    // Results of the lens model: largest size-to-focal ratio, largest half diagonal, largest
    // field angle; the last is kept in the project.
    double m_LensModelValues[3] = {0.0, 0.0, 0.0};
    int32_t m_PendingFit = 0;               // a fit pass waits for the next idle step
    FitCandidateList m_Candidates{FitCandidate()}; // placement search list, one start entry
    double m_FitTolerance = 0.0;            // pixels
    CRect m_LayoutRect;                     // cells connected to the home cell, inclusive
    CRect m_HomeRowExtent;                  // columns of row 0 reached from the home cell
    std::vector<CKpic*> m_RefusedOnLensFocal; // refused by a plain fit's walk for their focal alone
    std::vector<CKpic*> m_LayoutGrid;       // cell -> picture over m_LayoutRect
    TwoPointRecord m_RowEstimate;           // estimate of the picture row (seven values)
    double m_SavedFocal = 0.0;              // picture state saved before a drop is tried
    double m_SavedRoll = 0.0;
    CDPoint m_SavedDirection;               // x = yaw, y = pitch
    double m_SavedCommonFocal = 0.0;
    std::vector<PointEntry> m_Regions{PointEntry()}; // open control points as regions
    int32_t m_RegionsValid = 0;             // 1 after m_Regions was rebuilt
    int32_t m_Progress[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // c0..c9; c9 the last tick
    int32_t m_Activity = 0;                 // code of the last kind of operation
    int32_t m_ChangedOnLoad = 0;            // 1 when the last open dropped or resized photos
    int32_t m_PicturesInFile = 0;           // photos the last opened file named, dropped ones too
    int32_t m_JobMode = 0;                  // -1 broken, 0 off, 1 any press breaks, 2+ timer ring
    int32_t m_RenderShape = 0;              // 1 circle, 2 ellipse, else the full rectangle
    CRect m_RenderArea;                     // output-plane units
    int32_t m_OverlapMode = 1;              // 0..3
    int32_t m_OutputWidth = 2304;
    int32_t m_OutputHeight = 2304;
    CRect m_ScaledRect;                     // (ox, oy, ox + W, oy + H)
    CPoint m_RenderOffset;                  // (-ox, -oy)
    double m_RenderScale = 1.0;             // output-plane units per raster pixel
    int32_t m_BlendStrength = 10;           // 0..100
    int32_t m_BlockColumns = 0;             // render blocks of 16 x 16 pixels
    int32_t m_BlockRows = 0;
    int32_t m_BlockCount = 0;
    std::vector<int32_t> m_BlockFlags;      // one per block column of the band
    CDPoint m_ImageCentre;                  // circle or ellipse of shapes 1 and 2
    double m_RadiusX = 0.0;
    double m_RadiusY = 0.0;
    double m_SincTable[200] = {};           // windowed sinc
    double m_EdgeTable[200] = {};           // edge weights
    std::vector<CRgbSum> m_RenderCells;     // accumulator of the band being rendered
    std::string m_RenderFailedPath;         // picture whose image could not be made available
    CKpic* m_SavedBase = nullptr;           // base placement remembered for a later restore
    int32_t m_SavedBaseSlot = 0;
    CDPoint m_SavedBaseDirection;
    double m_SavedBaseFocal = 1000.0;
    int32_t m_StepMarker = 0;               // step marker of the focal searches and refits
    int64_t m_FocalScoreCount = 0;          // focal evaluations of the searches so far
    // Threads that score the offset scans' trials: 1 scores them one after another, 0 uses the
    // processors available (at most 8). The scan's result is the same with any count.
    int32_t m_ScanThreads = 0;
    // Memory ran short during the running fit: 0 no, 1 and the host has told the user, 2 and
    // nobody has yet.
    int32_t m_MemoryShort = 0;
    // A break was seen (the user's, or a caller's) since the running fit started.
    bool m_BreakSeen = false;
    // Turn (radians) added to the neighbour's roll that the pair match starts a picture from:
};
