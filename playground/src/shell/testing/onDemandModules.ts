// Test support: the modules the window loads on first use, loaded ahead as a
// running program has them after their first opening, so that a step which
// opens a view draws it at once. Call it after the window's own import, in
// the same module graph.

export async function loadOnDemandModules(): Promise<void> {
  await Promise.all([
    import('../frame/BoardCanvasSeam'),
    import('../frame/NewBoardDialog'),
    import('../frame/TemplatesDialog'),
    import('../frame/OrganizeCardsDialog'),
    import('../frame/ArrangeDialog'),
    import('../frame/PlaceFromInboxDialog'),
    import('../frame/InteractionGuide'),
    import('../frame/materials/MaterialDialogs'),
    import('../frame/materials/MediaViews'),
    import('../frame/materials/VoiceNoteView'),
    import('../frame/materials/RelationshipForm'),
    import('../settings/SettingsDialog'),
    import('../lab/CanvasLabDialog'),
    import('../../store/SavedVersionsDialog'),
    import('../../store/WritingRoom'),
  ]);
}
