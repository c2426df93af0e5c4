<?xml version="1.0" encoding="UTF-8"?>
<!-- Walks every element and attribute of the document in GİB's mode M0 (the rules that stand outside any
     pattern of GİB's Schematron: issue date range, unit, currency, country, channel and MIME codes).
     GİB's compiled stylesheet has templates for these nodes in that mode but nothing that visits the
     others, and attributes are never visited by XSLT's built-in walk. This module is imported before
     GİB's, so wherever GİB has a template for a node, GİB's wins. -->
<xsl:stylesheet xmlns:xsl="http://www.w3.org/1999/XSL/Transform" version="2.0">
  <xsl:template match="*" mode="M0" priority="-2">
    <xsl:apply-templates mode="M0" select="@*|*"/>
  </xsl:template>
  <xsl:template match="@*|text()|comment()|processing-instruction()" mode="M0" priority="-2"/>
</xsl:stylesheet>
