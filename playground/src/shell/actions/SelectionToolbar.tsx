// The tools that float over the selected cards, and the size and position
// panel that their "Placement properties" button opens. What they offer
// comes from `floatingTools`; the tone picker comes in from the card views.

import { useLayoutEffect, useRef, type FocusEvent, type KeyboardEvent, type ReactNode } from 'react';
import { ScrubNumber, ToolbarButton } from '../controls';
import {
  centreInsideWindow,
  opensAbove,
  type GeometryField,
  type GeometryFieldInput,
  type SelectionToolAction,
  type SelectionToolbarPlace,
  type PropertiesAction,
  type PropertiesButton,
  selectionCountText,
  selectionToolbarEntries,
} from './floatingTools';
import './actions.css';

export const PROPERTIES_PANEL_ID = 'placement-properties-panel';

export interface PropertiesContent {
  readonly heading: string;
  readonly fields: readonly GeometryFieldInput[];
  readonly buttons: readonly PropertiesButton[];
}

export interface SelectionToolbarProps {
  readonly place: SelectionToolbarPlace;
  readonly count: number;
  readonly stackable: boolean;
  /** The tone picker for the selected materials that take a tone, told whether it opens above. */
  readonly tonePicker?: (opensAbove: boolean) => ReactNode;
  readonly onAction: (action: SelectionToolAction) => void;
  /** The popover's content while it is open. */
  readonly properties: PropertiesContent | undefined;
  readonly onPropertiesOpen: (open: boolean) => void;
  readonly onGeometryEdit: (key: GeometryField, value: number) => void;
  readonly onGeometryScrub: (key: GeometryField, value: number | null, final: boolean) => void;
  readonly onPropertiesAction: (action: PropertiesAction) => void;
}

export function SelectionToolbar(props: SelectionToolbarProps) {
  const { place, count, properties } = props;
  const propertiesButtonRef = useRef<HTMLButtonElement>(null);
  const sectionRef = useRef<HTMLElement>(null);
  const countText = selectionCountText(count);

  // Its width is known only once drawn: then it moves in from the window's
  // edges, and its popover opens above when there is no room below.
  useLayoutEffect(() => {
    const section = sectionRef.current;
    if (section === null) return;
    section.style.left = `${centreInsideWindow(place.x, section.offsetWidth, window.innerWidth)}px`;
    const popover = section.querySelector<HTMLElement>('.geometry-popover');
    if (popover === null) return;
    popover.classList.remove('opens-above');
    const box = section.getBoundingClientRect();
    popover.classList.toggle('opens-above', opensAbove(box.top, box.bottom, popover.offsetHeight, window.innerHeight));
  });

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key !== 'Escape' || event.defaultPrevented || properties === undefined) return;
    event.preventDefault();
    props.onPropertiesOpen(false);
    propertiesButtonRef.current?.focus();
  };

  const onBlur = (event: FocusEvent<HTMLElement>) => {
    const next = event.relatedTarget;
    if (properties !== undefined && next instanceof Node && !event.currentTarget.contains(next)) props.onPropertiesOpen(false);
  };

  return (
    <section
      ref={sectionRef}
      aria-label="Selection inspector"
      className="selection-tools floating-surface"
      style={{ top: place.y }}
      onKeyDown={onKeyDown}
      onBlur={onBlur}
    >
      {countText === undefined ? null : <span className="selection-tools-count">{countText}</span>}
      {props.tonePicker?.(place.tonePickerAbove)}
      {selectionToolbarEntries(count, props.stackable).map((entry, index) => {
        if (entry.kind === 'divider') return <span key={`divider-${index}`} className="creation-dock-divider" aria-hidden="true" />;
        const isProperties = entry.action === 'properties';
        return (
          <ToolbarButton
            key={entry.action}
            hint={entry.hint}
            disabled={!entry.enabled}
            {...(isProperties
              ? { ref: propertiesButtonRef, 'aria-expanded': properties !== undefined, 'aria-controls': PROPERTIES_PANEL_ID }
              : {})}
            onClick={() => (isProperties ? props.onPropertiesOpen(properties === undefined) : props.onAction(entry.action))}
          >
            {entry.label}
          </ToolbarButton>
        );
      })}
      {properties === undefined ? null : (
        <PlacementProperties
          content={properties}
          onEdit={props.onGeometryEdit}
          onScrub={props.onGeometryScrub}
          onAction={props.onPropertiesAction}
        />
      )}
    </section>
  );
}

interface PlacementPropertiesProps {
  readonly content: PropertiesContent;
  readonly onEdit: (key: GeometryField, value: number) => void;
  readonly onScrub: (key: GeometryField, value: number | null, final: boolean) => void;
  readonly onAction: (action: PropertiesAction) => void;
}

function PlacementProperties({ content, onEdit, onScrub, onAction }: PlacementPropertiesProps) {
  return (
    <div id={PROPERTIES_PANEL_ID} className="geometry-popover floating-surface">
      <h2>{content.heading}</h2>
      {content.fields.length === 0 ? null : (
        <div className="geometry-fields">
          {content.fields.map((field) => (
            <label key={field.key}>
              <span>{field.label}</span>
              <ScrubNumber
                aria-label={field.accessibleName}
                value={field.value}
                min={field.min}
                max={field.max}
                onEdit={(value) => onEdit(field.key, value)}
                onScrub={(value, final) => onScrub(field.key, value, final)}
              />
            </label>
          ))}
        </div>
      )}
      <div className="geometry-actions">
        {content.buttons.map((button) => (
          <button key={button.label} type="button" disabled={!button.enabled} onClick={() => onAction(button.action)}>
            {button.label}
          </button>
        ))}
      </div>
    </div>
  );
}
